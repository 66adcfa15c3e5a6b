# A lean process start. Every run of zunta (each agent hook, each `ls`) pays, before main, for every
# shared library it loads and binds; most of a short command's time went there. So the libraries that
# every run needs come from their static archives (Debian ships them), toml++ and fmt are used as
# header-only libraries, and the C++ runtime is linked into the program itself (zunta_lean_program).
# The libraries that only some commands need (libcurl, libsecret, GIO, and simdjson, which has no
# static archive) live in zunta's loadable modules (modules/). With ZUNTA_STATIC_LIBS=OFF the shared
# libraries are linked as usual.
option(ZUNTA_STATIC_LIBS "Link SQLite, ICU, libuuid and the C++ runtime into the program" ON)

# Header-only toml++ and fmt: targets of the same names as the packages' own.
find_path(TOML_INCLUDE_DIR toml++/toml.h REQUIRED)
add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
target_include_directories(tomlplusplus::tomlplusplus INTERFACE ${TOML_INCLUDE_DIR})
target_compile_definitions(tomlplusplus::tomlplusplus INTERFACE TOML_HEADER_ONLY=1)
find_path(FMT_INCLUDE_DIR fmt/format.h REQUIRED)
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt INTERFACE ${FMT_INCLUDE_DIR})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)

# Points an imported library at its static archive (every configuration), with what the archive needs.
function(zunta_static_archive target archive)
  if(NOT ZUNTA_STATIC_LIBS)
    return()
  endif()
  find_library(ZUNTA_ARCHIVE_${archive} NAMES lib${archive}.a REQUIRED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${ZUNTA_ARCHIVE_${archive}}
                                             IMPORTED_LOCATION_RELEASE ${ZUNTA_ARCHIVE_${archive}}
                                             IMPORTED_LOCATION_DEBUG ${ZUNTA_ARCHIVE_${archive}})
  set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${ARGN})
endfunction()

find_package(ICU REQUIRED COMPONENTS uc i18n data)
zunta_static_archive(SQLite::SQLite3 sqlite3 m Threads::Threads ${CMAKE_DL_LIBS})
zunta_static_archive(ICU::data icudata)
zunta_static_archive(ICU::uc icuuc ICU::data Threads::Threads)
zunta_static_archive(ICU::i18n icui18n ICU::uc)
if(ZUNTA_STATIC_LIBS)
  find_library(ZUNTA_ARCHIVE_uuid NAMES libuuid.a REQUIRED)
  set_property(TARGET PkgConfig::UUID PROPERTY INTERFACE_LINK_LIBRARIES ${ZUNTA_ARCHIVE_uuid})
endif()

# The program itself also carries the C++ runtime: no C++ shared library is left to load at start.
function(zunta_lean_program target)
  if(ZUNTA_STATIC_LIBS)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
