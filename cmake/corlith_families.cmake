# The host layer's families, lowest first, and what each may include besides itself. The
# build links each family's library to these and refuses an include of any other family.
set(CORLITH_FAMILIES base url access ipc core update services gtk)
set(CORLITH_USES_base "")
set(CORLITH_USES_url base)
set(CORLITH_USES_access base url)
set(CORLITH_USES_ipc base url access)
set(CORLITH_USES_core base url access ipc)
set(CORLITH_USES_update base url access ipc core)
set(CORLITH_USES_services base url access ipc core update)
set(CORLITH_USES_gtk base url access ipc core)
