# One static library per layer folder. A layer sees its own folder and the
# layers below it through an include folder of its own (symbolic links to
# just those folders), so including a higher layer fails the build.
#
#   tessellor_layer(NAME [BELOW layer...] [LIBS target...])
#
# builds tessellor_NAME from NAME/*.cpp and NAME/*.c.
# The program's version, set here once; the code reads it from the generated
# generation/version.h.
set(TESSELLOR_VERSION 0.31)

if(NOT DEFINED TESSELLOR_ROOT)
  get_filename_component(TESSELLOR_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

function(tessellor_layer name)
  cmake_parse_arguments(L "" "" "BELOW;LIBS" ${ARGN})
  set(view "${CMAKE_BINARY_DIR}/layers/${name}")
  file(REMOVE_RECURSE "${view}")
  file(MAKE_DIRECTORY "${view}")
  set(visible ${name})
  foreach(below ${L_BELOW})
    get_target_property(below_visible tessellor_${below} TESSELLOR_VISIBLE)
    list(APPEND visible ${below_visible})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  foreach(folder ${visible})
    file(CREATE_LINK "${TESSELLOR_ROOT}/${folder}" "${view}/${folder}" SYMBOLIC)
  endforeach()

  file(GLOB sources CONFIGURE_DEPENDS "${TESSELLOR_ROOT}/${name}/*.cpp" "${TESSELLOR_ROOT}/${name}/*.c")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  # What differs between systems lives in NAME_posix.cpp and NAME_win32.cpp.
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  add_library(tessellor_${name} STATIC ${sources})
  target_include_directories(tessellor_${name} PUBLIC "${view}")
  foreach(below ${L_BELOW})
    target_link_libraries(tessellor_${name} PUBLIC tessellor_${below})
  endforeach()
  target_link_libraries(tessellor_${name} PUBLIC ${L_LIBS})
  set_target_properties(tessellor_${name} PROPERTIES TESSELLOR_VISIBLE "${visible}")
endfunction()

# The core layers, the same for the program, the tests and the fuzz targets.
function(tessellor_core_layers)
  find_package(ZLIB REQUIRED)
  find_package(JPEG REQUIRED)
  find_package(PNG REQUIRED)
  find_package(TIFF REQUIRED)
  find_package(Threads REQUIRED)
  if(WIN32)
    # UTF-16 file names, kept as UTF-8 everywhere above the platform layer.
    set(system_libs shell32)
  endif()
  tessellor_layer(platform LIBS Threads::Threads ${system_libs})
  tessellor_layer(pictures BELOW platform LIBS JPEG::JPEG PNG::PNG TIFF::TIFF)
  tessellor_layer(encoding BELOW platform LIBS ZLIB::ZLIB JPEG::JPEG PNG::PNG)
  tessellor_layer(stores BELOW platform)
  tessellor_layer(points BELOW platform)
  # A written map read back (descriptor, any store, tiles, lists, its picture,
  # verify); below generation, so that a run can read a map as its source.
  tessellor_layer(maps BELOW pictures encoding stores points)
  tessellor_layer(generation BELOW maps pictures encoding stores points)
  # The version is set once, by the project; the code sees it here.
  configure_file("${TESSELLOR_ROOT}/generation/version.h.in"
                 "${CMAKE_BINARY_DIR}/generated/generation/version.h" @ONLY)
  target_include_directories(tessellor_generation PUBLIC "${CMAKE_BINARY_DIR}/generated")
endfunction()
