# Runs at install time: writes the desktop entry for the executable as
# installed under the prefix of this installation, and installs it.
if(IS_ABSOLUTE "${ORVANE_INSTALL_BINDIR}")
  set(bindir "${ORVANE_INSTALL_BINDIR}")
else()
  set(bindir "${CMAKE_INSTALL_PREFIX}/${ORVANE_INSTALL_BINDIR}")
endif()
if(IS_ABSOLUTE "${ORVANE_INSTALL_DATADIR}")
  set(datadir "${ORVANE_INSTALL_DATADIR}")
else()
  set(datadir "${CMAKE_INSTALL_PREFIX}/${ORVANE_INSTALL_DATADIR}")
endif()
set(program "${bindir}/orvane")

# The Exec key's own quoting: a path with a space or a character the key
# reserves is quoted; one that would need escapes inside the quotes (or a
# field code's %) is refused rather than written wrongly.
if(program MATCHES "[\"`$\\\\%]")
  message(FATAL_ERROR "The desktop entry cannot name ${program}: install under a prefix "
                      "without any of \" ` $ \\ %")
endif()
if(program MATCHES "[ \t\n'><~|&;*?#()]")
  set(exec "\"${program}\"")
else()
  set(exec "${program}")
endif()

file(WRITE "${ORVANE_DESKTOP_ENTRY}" "[Desktop Entry]
Type=Application
Name=Orvane
Exec=${exec}
Icon=orvane
")
file(INSTALL "${ORVANE_DESKTOP_ENTRY}" DESTINATION "${datadir}/applications")
