# Installing like a desktop program (cmake --install, the prefix from
# CMAKE_INSTALL_PREFIX or --prefix): the executable, a desktop entry that
# starts it, and the window icon in the hicolor theme at the sizes of the
# bundle's icon list. Nothing starts it with the session.
include(GNUInstallDirs)

# The icon is drawn in code: a small program of the build writes it out.
set(ORVANE_ICON_SIZES 32 128 256)
set(ORVANE_ICON_THEME ${CMAKE_BINARY_DIR}/icons/hicolor)
add_executable(write_icons tools/write_icons.cpp
  src/app_config/window_icon.cpp src/platform/linux/image_file_gdkpixbuf.cpp)
target_include_directories(write_icons PRIVATE ${PROJECT_SOURCE_DIR}/src)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
target_link_libraries(write_icons PRIVATE PkgConfig::GDK_PIXBUF)
set(orvane_icon_files)
foreach(size ${ORVANE_ICON_SIZES})
  list(APPEND orvane_icon_files ${ORVANE_ICON_THEME}/${size}x${size}/apps/orvane.png)
endforeach()
add_custom_command(OUTPUT ${orvane_icon_files}
  COMMAND write_icons ${ORVANE_ICON_THEME} orvane ${ORVANE_ICON_SIZES}
  DEPENDS write_icons
  COMMENT "Writing the program's icons"
  VERBATIM)
add_custom_target(orvane_icons DEPENDS ${orvane_icon_files})
# Whatever builds the program builds what installing it needs.
add_dependencies(orvane orvane_icons)

install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${ORVANE_ICON_THEME} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
# The entry names the executable by its full path, known only once the
# prefix is (--prefix may change it at install time).
install(CODE "set(ORVANE_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(ORVANE_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
set(ORVANE_DESKTOP_ENTRY \"${CMAKE_BINARY_DIR}/orvane.desktop\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_desktop_entry.cmake)
