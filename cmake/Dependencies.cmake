# Every dependency comes from Debian packages (scripts/install-deps); nothing is fetched.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(tinyxml2 REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

# easylogging++ ships as one source file; compile it once, thread-safe, with no default log file
# so nothing lands in the working folder before the log is configured.
add_library(easyloggingpp STATIC /usr/include/easylogging++.cc)
target_include_directories(easyloggingpp SYSTEM PUBLIC /usr/include)
target_compile_definitions(easyloggingpp PUBLIC ELPP_THREAD_SAFE ELPP_NO_DEFAULT_LOG_FILE
  PRIVATE AUTO_INITIALIZE_EASYLOGGINGPP)
target_compile_options(easyloggingpp PRIVATE -w)
target_link_libraries(easyloggingpp PUBLIC Threads::Threads)

find_package(SQLite3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)

pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)

find_package(X11 REQUIRED)
