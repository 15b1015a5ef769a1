# One static library per layer; every .cpp of the layer's folder belongs to it, so adding a unit
# needs no change here. A layer links only the layer below it.
function(kv_layer name below)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${below})
endfunction()
