# The desktop entry that launches the executable with an opened orrendal-tracel: URL and
# declares it the handler of that scheme. Used at configure time (the build tree's entry,
# which ./dev run registers) and at install time.
#
# The Exec line names the executable unquoted: xdg-open without a desktop environment takes
# the line's first word as it stands, quotes and all, and expands globs in it. So the path
# can hold none of the characters an Exec argument would have to quote or escape, nor "%"
# (field codes), "[" or "]" (globs), nor control characters.

# Sets `out_var` to why `exe` cannot be written in the Exec line, or to "" when it can.
function(tracel_desktop_exec_refusal exe out_var)
  string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29
    30 31 127 controls)
  set(refused "${controls} \"'\\<>~|&;$*?#()`%[]")
  set(reason "")
  string(LENGTH "${exe}" length)
  if(length GREATER 0)
    math(EXPR last "${length} - 1")
    foreach(i RANGE ${last})
      string(SUBSTRING "${exe}" ${i} 1 c)
      string(FIND "${refused}" "${c}" at)
      if(at GREATER -1)
        set(reason "the desktop entry must name ${exe} without quotes, which xdg-open \
cannot read, and a path with spaces, control characters or any of \"'\\<>~|&;$*?#()`%[] \
cannot be written that way")
        break()
      endif()
    endforeach()
  endif()
  set(${out_var} "${reason}" PARENT_SCOPE)
endfunction()

# Fails with the refusal when `exe` cannot be written in the Exec line.
function(tracel_write_desktop_entry template output exe icon)
  tracel_desktop_exec_refusal("${exe}" refusal)
  if(refusal)
    message(FATAL_ERROR "${refusal}")
  endif()
  string(REPLACE "\\" "\\\\" icon_value "${icon}")
  file(READ "${template}" content)
  string(REPLACE "@EXEC@" "${exe}" content "${content}")
  string(REPLACE "@ICON@" "${icon_value}" content "${content}")
  file(WRITE "${output}" "${content}")
endfunction()
