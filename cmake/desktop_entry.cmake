# The desktop entry that launches the executable with an opened orrendal-tracel: URL and
# declares it the handler of that scheme. Used at configure time (the build tree's entry,
# which ./dev run registers) and at install time.
function(tracel_write_desktop_entry template output exe icon)
  # Exec: one quoted argument (\ " ` $ escaped, % doubled), then the string escape of \.
  string(REPLACE "\\" "\\\\" arg "${exe}")
  string(REPLACE "\"" "\\\"" arg "${arg}")
  string(REPLACE "`" "\\`" arg "${arg}")
  string(REPLACE "$" "\\$" arg "${arg}")
  string(REPLACE "%" "%%" arg "${arg}")
  string(REPLACE "\\" "\\\\" arg "${arg}")
  string(REPLACE "\\" "\\\\" icon_value "${icon}")
  file(READ "${template}" content)
  string(REPLACE "@EXEC@" "\"${arg}\"" content "${content}")
  string(REPLACE "@ICON@" "${icon_value}" content "${content}")
  file(WRITE "${output}" "${content}")
endfunction()
