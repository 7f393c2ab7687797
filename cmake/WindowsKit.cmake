# cmake --install BUILD --component kit --prefix KIT_DIR for the Windows build: the programs, and
# beside them every library they load beyond Windows itself: Qt's, its windows platform plugin
# (platforms/, where Qt looks beside the program) and the MinGW C++ runtime. No Firebird client:
# the server machine has its own.
set(kit_libraries
  "$<TARGET_FILE:Qt6::Core>" "$<TARGET_FILE:Qt6::Gui>" "$<TARGET_FILE:Qt6::Widgets>")
foreach(program sqlrunner importer)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION . COMPONENT kit)
  endif()
endforeach()
install(FILES ${kit_libraries} DESTINATION . COMPONENT kit)
install(FILES "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/platforms/qwindows.dll"
        DESTINATION platforms COMPONENT kit)
# The compiler's runtime, from the toolchain's own folders.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
find_file(SQLKIT_WINPTHREAD_DLL libwinpthread-1.dll PATHS /usr/${MINGW_TRIPLET}/lib NO_DEFAULT_PATH REQUIRED)
install(FILES ${libstdcxx} ${libgcc} ${SQLKIT_WINPTHREAD_DLL} DESTINATION . COMPONENT kit)
foreach(tool scriptcrypt kitcheck)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()
# cmake --install --strip (make-kit) strips the programs; the libraries copied as files too.
install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
  file(GLOB kit_dlls \"\${CMAKE_INSTALL_PREFIX}/*.dll\" \"\${CMAKE_INSTALL_PREFIX}/platforms/*.dll\")
  foreach(dll \${kit_dlls})
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${dll}\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"cannot strip \${dll}\")
    endif()
  endforeach()
endif()" COMPONENT kit)
