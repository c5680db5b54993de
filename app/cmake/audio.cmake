# The connection's sounds: the packaged files staged into the data folder's assets, and the
# players on Qt Multimedia (GStreamer back end), kept apart so the logic's tests need no multimedia.
set(vx_sound_sources "${PROJECT_SOURCE_DIR}/assets/audio")
set(vx_sound_stage "${VX_DATA_DIR}/assets/audio")
set(vx_staged_sounds "")
foreach(sound vpn_connect.mp3 vpn_disconnect.mp3 button_tap.mp3)
  add_custom_command(
    OUTPUT "${vx_sound_stage}/${sound}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${vx_sound_stage}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${vx_sound_sources}/${sound}" "${vx_sound_stage}/${sound}"
    DEPENDS "${vx_sound_sources}/${sound}"
    COMMENT "Staging ${sound}")
  list(APPEND vx_staged_sounds "${vx_sound_stage}/${sound}")
endforeach()
add_custom_target(vx_sound_assets ALL DEPENDS ${vx_staged_sounds})

if(VX_BUILD_UI)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Multimedia)
  vx_app_module(app_audio
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audio/qt_sound_player.cpp
    LIBS Qt6::Core Qt6::Multimedia)
  add_dependencies(app_audio vx_sound_assets)
endif()
