#pragma once
// The channel's seams over the access table: admission, the file service's path check and
// the opener's URL check. Every reference must outlive the channel.
#include "corlith/access/access_table.hpp"
#include "corlith/access/base_dirs.hpp"
#include "corlith/access/fs_scope.hpp"
#include "corlith/ipc/dispatch.hpp"
#include "corlith/services/fs_service.hpp"
#include "corlith/services/opener_service.hpp"

namespace corlith {

// For DispatchSeams::admit: admit_command, each matching grant with its scope ref.
decltype(DispatchSeams::admit) table_admission(const AccessTable& table);

// For FsSeams::check_path: check_fs_path over the call's records, the service's record
// ("fs" in service_scope_records) and the run-time scope.
decltype(FsSeams::check_path) table_path_check(const AccessTable& table,
                                               const FsRuntimeScope& runtime,
                                               const BaseDirectories& dirs);

// For OpenerSeams::check_url: check_open_url over the call's records and the service's
// record ("opener"); the call names no application (open_url refuses those itself).
decltype(OpenerSeams::check_url) table_url_check(const AccessTable& table);

}  // namespace corlith
