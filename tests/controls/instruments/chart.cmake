# The profile chart.
find_package(Qt5Test 5.15 REQUIRED)
kivo_add_test(controls_chart_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chart_plot_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pen_trace_test.cpp
  LIBS zyrControls Qt5::Widgets Qt5::Test)
# Pictures of the chart the tests compare with, pixel for pixel.
target_compile_definitions(controls_chart_test PRIVATE
  CHART_TURNING_BACK_PICTURE="${CMAKE_CURRENT_LIST_DIR}/chart_turning_back.png")
