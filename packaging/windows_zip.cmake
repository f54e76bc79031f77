# The Windows program as a zip a Windows user can take:
#
#   cmake --build <build> --target package
#     quillaverdin-<version>-windows-<arch>.zip, <arch> i686 or x86_64
#
# It holds, in a folder of the same name, quillaverdin.exe stripped of the
# C++ runtime's debug information (which the static link brings in, 195 KB
# of the 32-bit program), LICENSE.txt, and README.txt: both with the CR LF
# line ends every Windows text reader takes.

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(quillaverdin_zip_arch i686)
else()
  set(quillaverdin_zip_arch x86_64)
endif()
set(quillaverdin_zip_dir ${CMAKE_CURRENT_BINARY_DIR}/zip)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt.in
  ${quillaverdin_zip_dir}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE
  ${quillaverdin_zip_dir}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${quillaverdin_zip_dir}/README.txt
  ${quillaverdin_zip_dir}/LICENSE.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quillaverdin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME
  quillaverdin-${PROJECT_VERSION}-windows-${quillaverdin_zip_arch})
set(CPACK_STRIP_FILES ON)
quillaverdin_cpack_times(${CMAKE_CURRENT_LIST_DIR}/changelog)
include(CPack)
