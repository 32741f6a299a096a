#pragma once
// Admission over the access table, for the channel. The table must outlive the channel.
#include "corlith/access/access_table.hpp"
#include "corlith/ipc/dispatch.hpp"

namespace corlith {

// For DispatchSeams::admit: admit_command, each matching grant with its scope record, then the
// service's own record (service_scope_records) as a grant of no command of its own.
decltype(DispatchSeams::admit) table_admission(const AccessTable& table);

}  // namespace corlith
