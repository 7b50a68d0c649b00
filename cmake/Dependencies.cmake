# Debian 12 packages, installed by tools/install-deps. Each dependency becomes an
# imported target under deps:: so modules link by name.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(LUA52 REQUIRED IMPORTED_TARGET lua5.2)
add_library(deps::lua INTERFACE IMPORTED)
target_link_libraries(deps::lua INTERFACE PkgConfig::LUA52)
target_compile_definitions(deps::lua INTERFACE LUA_COMPAT_MODULE)

pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
add_library(deps::epoxy ALIAS PkgConfig::EPOXY)

find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
add_library(deps::egl INTERFACE IMPORTED)
target_link_libraries(deps::egl INTERFACE OpenGL::EGL)

pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
add_library(deps::sdl2 ALIAS PkgConfig::SDL2)
pkg_check_modules(SDL2MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)
add_library(deps::sdl2_mixer ALIAS PkgConfig::SDL2MIXER)

pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
add_library(deps::webkit ALIAS PkgConfig::WEBKIT)

pkg_check_modules(ASSIMP REQUIRED IMPORTED_TARGET assimp)
add_library(deps::assimp ALIAS PkgConfig::ASSIMP)

pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
add_library(deps::tiff ALIAS PkgConfig::TIFF)

pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
add_library(deps::stb ALIAS PkgConfig::STB)

find_package(glslang CONFIG REQUIRED)
add_library(deps::glslang INTERFACE IMPORTED)
target_link_libraries(deps::glslang INTERFACE glslang::glslang glslang::glslang-default-resource-limits)

find_path(LOKI_INCLUDE_DIR loki/Factory.h REQUIRED)
find_library(LOKI_LIBRARY loki REQUIRED)
add_library(deps::loki INTERFACE IMPORTED)
target_include_directories(deps::loki SYSTEM INTERFACE ${LOKI_INCLUDE_DIR})
target_link_libraries(deps::loki INTERFACE ${LOKI_LIBRARY})
# Loki's Functor.h still names std::auto_ptr.
target_compile_options(deps::loki INTERFACE -Wno-deprecated-declarations)

find_package(wxWidgets REQUIRED COMPONENTS gl aui propgrid adv core base)
add_library(deps::wx INTERFACE IMPORTED)
target_include_directories(deps::wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(deps::wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(deps::wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(deps::wx INTERFACE ${wxWidgets_LIBRARIES})

if(TAMRIN_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TAMRIN_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
