# The `app` shared library that the engine loads from the "data" folder: every logic module plus
# the screens. Only the entry is exported.
get_property(vx_app_modules GLOBAL PROPERTY VX_APP_MODULES)

add_library(app SHARED "${CMAKE_CURRENT_SOURCE_DIR}/app_entry.cpp")
set_target_properties(app PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY "${VX_DATA_DIR}"
  AUTOMOC ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(app PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(app PRIVATE ${vx_app_modules} vx_engine Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2)

qt_add_qml_module(app
  URI Veltrix
  VERSION 1.0
  NO_PLUGIN
  OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/qml/Veltrix"
  QML_FILES
    screens/placeholder/PlaceholderPage.qml
)
