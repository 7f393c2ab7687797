# Install step of the kit (cmake --install BUILD --component kit --prefix KIT_DIR): copies into
# KIT_DIR/sqlkit-lib every shared library that the programs and the bundled Qt plugins load,
# except those of the base system (its C and C++ runtime included) and the Firebird client,
# and the plugins themselves into KIT_DIR/sqlkit-lib/plugins/<group>/.
# Set by the caller: KIT_PROGRAMS (program files), KIT_PLUGINS ("group=file" entries),
# KIT_LIBRARY_DIR (the folder's name).
set(library_dir "${CMAKE_INSTALL_PREFIX}/${KIT_LIBRARY_DIR}")
# A library left over from an older install must not mask a newer one.
file(REMOVE_RECURSE "${library_dir}")

set(plugin_files "")
foreach(entry IN LISTS KIT_PLUGINS)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 group)
  list(GET parts 1 file)
  get_filename_component(name "${file}" NAME)
  message(STATUS "Installing: ${library_dir}/plugins/${group}/${name}")
  file(MAKE_DIRECTORY "${library_dir}/plugins/${group}")
  file(COPY_FILE "${file}" "${library_dir}/plugins/${group}/${name}")
  list(APPEND plugin_files "${file}")
endforeach()

# Never bundled: the C library's parts, the C++ runtime, the libraries that every Debian 12 base
# system holds (its "required" packages, apt's own dependencies) and the Firebird client, which
# is the server's own.
set(base_system
  "^ld-linux" "^libc\\.so" "^libm\\.so" "^libdl\\.so" "^libpthread\\.so" "^librt\\.so"
  "^libresolv\\.so" "^libutil\\.so" "^libanl\\.so" "^libmvec\\.so"
  "^libstdc\\+\\+\\.so" "^libgcc_s\\.so"
  "^libz\\.so" "^libzstd\\.so" "^liblzma\\.so" "^liblz4\\.so" "^libgcrypt\\.so" "^libgpg-error\\.so"
  "^libcap\\.so" "^libmd\\.so" "^libpcre2-8\\.so" "^libsystemd\\.so" "^libuuid\\.so"
  "^libfbclient\\.so")
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${KIT_PROGRAMS}
  MODULES ${plugin_files}
  RESOLVED_DEPENDENCIES_VAR libraries
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  PRE_EXCLUDE_REGEXES ${base_system}
  POST_EXCLUDE_REGEXES "/ld-linux[^/]*$")
if(unresolved)
  message(FATAL_ERROR "libraries of the kit not found on this machine: ${unresolved}")
endif()
list(SORT libraries)
foreach(library IN LISTS libraries)
  # Under the name the programs ask for (the soname), one copy of the file, no links.
  get_filename_component(name "${library}" NAME)
  file(REAL_PATH "${library}" file)
  message(STATUS "Installing: ${library_dir}/${name}")
  file(COPY_FILE "${file}" "${library_dir}/${name}")
endforeach()
