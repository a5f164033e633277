# The Windows program folder: the programs with everything a clean Windows 10 or 11 needs
# beside them (Qt's DLLs and plugins, the MinGW runtime, libpq), the shipped languages and
# translations, a short README. The same folder is the portable zip and what the
# installer puts under Program Files.

# Where the DLLs the programs load are looked for: the Windows tool chain's prefix (Qt,
# libpq) and the MinGW runtime. Never Wine's own.
set(BRAXEL_WIN_DLL_DIRS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS};${BRAXEL_WIN_PREFIX}/bin;${BRAXEL_WIN_PREFIX}/lib"
    CACHE STRING "Folders of the DLLs the Windows programs load")
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime} OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${found}")
    get_filename_component(dir "${found}" DIRECTORY)
    list(APPEND BRAXEL_WIN_DLL_DIRS "${dir}")
  endif()
endforeach()
list(REMOVE_DUPLICATES BRAXEL_WIN_DLL_DIRS)

set(programs braxel braxel-cli serflash braxel-station)
# The windows open without a console; serflash keeps one for --console and its exit codes
# (started by braxel, which has no console, it gets none either).
set_target_properties(braxel braxel-station PROPERTIES WIN32_EXECUTABLE ON)
install(TARGETS ${programs} RUNTIME DESTINATION .)
install(DIRECTORY data/LANGUAGE/ DESTINATION LANGUAGE)
install(FILES packaging/windows/README.txt LICENSE DESTINATION .)
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/translations/braxel-station_de.qm
              ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/translations/braxel-station_it.qm DESTINATION translations)
# Qt's own texts (dialog buttons) in the shipped languages: the same files as Linux's.
foreach(lang de it)
  foreach(dir /usr/share/qt6/translations)
    if(EXISTS ${dir}/qtbase_${lang}.qm)
      install(FILES ${dir}/qtbase_${lang}.qm DESTINATION translations)
    endif()
  endforeach()
endforeach()

# The plugins Qt loads by name at run time: the display, the Windows look, the databases,
# TLS for the version check.
set(qt_plugins "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")
set(plugin_files)
foreach(p platforms/qwindows styles/qwindowsvistastyle sqldrivers/qsqlite sqldrivers/qsqlpsql tls/qschannelbackend
          imageformats/qico)
  if(EXISTS "${qt_plugins}/${p}.dll")
    get_filename_component(folder ${p} DIRECTORY)
    install(FILES "${qt_plugins}/${p}.dll" DESTINATION ${folder})
    list(APPEND plugin_files "${qt_plugins}/${p}.dll")
  elseif(p MATCHES "qwindows|qsqlite")
    message(FATAL_ERROR "Qt's plugin ${p}.dll is missing from ${qt_plugins}")
  endif()
endforeach()

# The DLLs the programs and plugins load, found by reading their import tables; what is
# not found must be Windows' own.
set(windows_own advapi32 bcrypt comctl32 comdlg32 crypt32 d3d9 d3d11 d3d12 dcomp dnsapi dwmapi dwrite dxgi gdi32
    imm32 iphlpapi kernel32 msvcrt mpr ncrypt netapi32 normaliz ole32 oleaut32 opengl32 secur32 setupapi shcore
    shell32 shlwapi user32 userenv uxtheme version winhttp winmm winspool ws2_32 wtsapi32 authz cfgmgr32 ntdll rpcrt4
    usp10 dbghelp psapi hid wininet)
install(CODE "
  set(BRAXEL_PE_FILES \"$<TARGET_FILE:braxel>;$<TARGET_FILE:braxel-cli>;$<TARGET_FILE:serflash>;$<TARGET_FILE:braxel-station>;${plugin_files}\")
  set(BRAXEL_DLL_DIRS \"${BRAXEL_WIN_DLL_DIRS}\")
  set(BRAXEL_OBJDUMP x86_64-w64-mingw32-objdump)
  set(BRAXEL_STRIP x86_64-w64-mingw32-strip)
  set(BRAXEL_WINDOWS_OWN \"${windows_own}\")
")
install(SCRIPT cmake/WindowsDlls.cmake)

macro(braxel_windows_cpack)
  set(CPACK_GENERATOR "ZIP;NSIS")
  set(CPACK_PACKAGE_FILE_NAME "braxel-${BRAXEL_VERSION}-win64")
  set(CPACK_PACKAGE_VENDOR "The braxel developers")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY braxel)
  set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
  set(CPACK_STRIP_FILES TRUE)
  # The installer: under Program Files (64-bit), Start-menu entries, an uninstaller, and
  # the station folder in %ProgramData% that every user of the PC may write.
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_PACKAGE_NAME "braxel ${BRAXEL_VERSION}")
  set(CPACK_NSIS_DISPLAY_NAME "braxel ${BRAXEL_VERSION}")
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
  set(CPACK_PACKAGE_EXECUTABLES "braxel;braxel;braxel-station;braxel station")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  # Written twice through CMake (here, then CPack's own file): a backslash of NSIS's is four.
  set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
    SetShellVarContext all
    CreateDirectory `$APPDATA\\\\braxel`
    nsExec::Exec `icacls $APPDATA\\\\braxel /grant *S-1-5-32-545:(OI)(CI)M`
  ")
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
    SetShellVarContext all
    RMDir `$APPDATA\\\\braxel`
  ")
endmacro()
