# The Windows program as a zip a Windows user can take:
#
#   cmake --build <build> --target package
#     quillaverdin-<version>-windows-<arch>.zip, <arch> i686 or x86_64
#
# It holds, in a folder of the same name, quillaverdin.exe stripped of the
# C++ runtime's debug information (which the static link brings in, 195 KB
# of the 32-bit program), LICENSE.txt, and README.txt: both with the CR LF
# line ends every Windows text reader takes. README.txt names the folder
# by the zip's own name (the Windows zip test checks that it does).

# The processors each program is for are those its instructions hold it
# to (tests/win32/processor_floor_test.sh): the 32-bit one has CMOV and the
# rest of the Pentium Pro's set, in its runtime's start-up already.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(quillaverdin_zip_arch i686)
  set(quillaverdin_requirements
    "Windows XP SP3 or any later Windows, 32-bit or 64-bit, on a processor\n"
    "with the Pentium Pro's instructions (the i686 set, CMOV among them): a\n"
    "Pentium Pro, Pentium II or any later Intel processor, an AMD Athlon or\n"
    "any later AMD one. It does not run on a Pentium, a Pentium MMX or an\n"
    "AMD K6, which lack CMOV. For 64-bit Windows there is also a 64-bit\n"
    "program, in the x86_64 zip.")
else()
  set(quillaverdin_zip_arch x86_64)
  set(quillaverdin_requirements
    "64-bit Windows, from Windows XP Professional x64 Edition on, on any\n"
    "x86-64 processor (AMD64 or Intel 64), the first ones included. For\n"
    "32-bit Windows there is the i686 zip.")
endif()
string(CONCAT quillaverdin_requirements ${quillaverdin_requirements})
set(quillaverdin_zip_name
  quillaverdin-${PROJECT_VERSION}-windows-${quillaverdin_zip_arch})
set(quillaverdin_zip_dir ${CMAKE_CURRENT_BINARY_DIR}/zip)
# In two steps: CR LF comes only to the lines of the file configured, not
# to those within a value put in.
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt.in
  ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/README.txt @ONLY)
configure_file(${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/README.txt
  ${quillaverdin_zip_dir}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE
  ${quillaverdin_zip_dir}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${quillaverdin_zip_dir}/README.txt
  ${quillaverdin_zip_dir}/LICENSE.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quillaverdin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${quillaverdin_zip_name})
set(CPACK_STRIP_FILES ON)
quillaverdin_cpack_times(${CMAKE_CURRENT_LIST_DIR}/changelog)
include(CPack)
