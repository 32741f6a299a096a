# cmake -DIN=conf -DOUT=conf -DPUBKEY=file -DBASE64=prog -P: the configuration with the
# updater key replaced by Base64 of the public-key file's text.
file(READ ${IN} config)
execute_process(COMMAND ${BASE64} -w0 ${PUBKEY} OUTPUT_VARIABLE key RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot encode ${PUBKEY}")
endif()
string(JSON config SET "${config}" plugins updater pubkey "\"${key}\"")
file(WRITE ${OUT} "${config}")
