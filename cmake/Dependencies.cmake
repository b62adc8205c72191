# Every third-party library of the build. scripts/bootstrap installs the Debian packages behind them;
# add a library there and here together.
find_package(Threads REQUIRED)
find_package(Boost 1.81.0 EXACT CONFIG REQUIRED COMPONENTS url)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(httplib QUIET)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft fontconfig)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)

# Asio and Beast compile once (Sources/Platform/Dispatch and the WebSocket code hold their src.hpp).
add_library(QuorvaneAsio INTERFACE)
target_compile_definitions(QuorvaneAsio INTERFACE
  BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION BOOST_ASIO_NO_DEPRECATED)
target_link_libraries(QuorvaneAsio INTERFACE Boost::headers Threads::Threads)

if(TARGET httplib::httplib)
  set(QUORVANE_HTTPLIB httplib::httplib)
else()
  # Debian ships cpp-httplib as a compiled library described by pkg-config; its flags must match the build.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  set(QUORVANE_HTTPLIB PkgConfig::HTTPLIB)
endif()
