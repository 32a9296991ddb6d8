# Install-time script: writes LICENSES/ into the installation, from the
# shared libraries that the executables in ARKAVO_LINKED_EXECUTABLES name
# (their NEEDED entries, found as the dynamic loader finds them). For each
# library's Debian package it copies the package's copyright file unchanged
# and lists it in LICENSES/README.

cmake_policy(VERSION 3.25)

set(licences "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/LICENSES")
file(REMOVE_RECURSE "${licences}")
file(MAKE_DIRECTORY "${licences}")

# For each line of `text` that matches `regex`, sets the caller's variable
# <prefix><match of group `key`> to the match of group `value`.
function(arkavo_map_lines text regex prefix key value)
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    if(line MATCHES "${regex}")
      set("${prefix}${CMAKE_MATCH_${key}}" "${CMAKE_MATCH_${value}}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# The libraries, in the order the executables name them: sonames, and the
# file of each as variable file_<soname>.
set(sonames "")
foreach(executable IN LISTS ARKAVO_LINKED_EXECUTABLES)
  execute_process(COMMAND readelf -d "${executable}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status1)
  execute_process(COMMAND ldd "${executable}" OUTPUT_VARIABLE resolved RESULT_VARIABLE status2)
  if(NOT status1 EQUAL 0 OR NOT status2 EQUAL 0)
    message(WARNING "readelf or ldd failed on ${executable}: LICENSES is incomplete")
    continue()
  endif()
  arkavo_map_lines("${resolved}" "^[\t ]*([^ ]+) => (/[^ ]+)" loaded_ 1 2)
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE "^Shared library: \\[(.*)\\]$" "\\1" soname "${entry}")
    if(soname IN_LIST sonames)
      continue()
    endif()
    if(NOT EXISTS "${loaded_${soname}}")
      message(WARNING "${soname} of ${executable} is not found: LICENSES does not name it")
      continue()
    endif()
    file(REAL_PATH "${loaded_${soname}}" "file_${soname}")
    list(APPEND sonames "${soname}")
  endforeach()
endforeach()

# Their Debian packages, asked of dpkg in one call (it reads its whole
# database for each). usrmerge systems register some libraries under /lib and
# others under /usr/lib, so both spellings of each path are asked.
set(paths "")
foreach(soname IN LISTS sonames)
  set(path "${file_${soname}}")
  list(APPEND paths "${path}")
  if(path MATCHES "^/usr(/lib.*)$")
    list(APPEND paths "${CMAKE_MATCH_1}")
  elseif(path MATCHES "^(/lib.*)$")
    list(APPEND paths "/usr${CMAKE_MATCH_1}")
  endif()
endforeach()
set(owners "")
if(paths)
  execute_process(COMMAND dpkg-query -S ${paths} OUTPUT_VARIABLE owners ERROR_QUIET)
endif()
arkavo_map_lines("${owners}" "^([^:, ]+)(:[^:, ]+)?: (/.*)$" package_ 3 1)

set(index "")
set(packages "")
foreach(soname IN LISTS sonames)
  set(path "${file_${soname}}")
  string(REGEX REPLACE "^/usr(/lib.*)$" "\\1" short "${path}")
  set(package "${package_${path}}")
  if(NOT package)
    set(package "${package_${short}}")
  endif()
  if(NOT package)
    set(package "${package_/usr${path}}")
  endif()
  if(NOT package)
    message(WARNING "No Debian package owns ${path}: LICENSES does not name it")
    continue()
  endif()
  if(NOT package IN_LIST packages)
    list(APPEND packages ${package})
  endif()
  # Packages built from one source (Qt's, GCC's) carry one copyright file:
  # it is copied once, named after that source.
  execute_process(COMMAND dpkg-query -W "-f=\${source:Package}" ${package} OUTPUT_VARIABLE source
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT source)
    set(source ${package})
  endif()
  set(copyright "/usr/share/doc/${package}/copyright")
  if(EXISTS "${copyright}")
    if(NOT EXISTS "${licences}/${source}.copyright")
      file(COPY_FILE "${copyright}" "${licences}/${source}.copyright")
    endif()
    string(APPEND index "  ${soname}: Debian package ${package}, licences in ${source}.copyright\n")
  else()
    message(WARNING "${copyright} is missing: LICENSES names ${package} without its text")
    string(APPEND index "  ${soname}: Debian package ${package} (its copyright file was missing)\n")
  endif()
endforeach()

file(WRITE "${licences}/README"
     "The shared libraries that arkavo and arkavo-encode-password link.\n"
     "They are not part of this installation: the Debian packages named here\n"
     "install them. Each <source>.copyright file here is the copyright file\n"
     "(/usr/share/doc/<package>/copyright) of the packages built from that\n"
     "Debian source, copied unchanged; it states the licences of the library\n"
     "and of its parts.\n\n"
     "${index}")
string(JOIN ", " listed ${packages})
message(STATUS "Installing: ${licences} (${listed})")
