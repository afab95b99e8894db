# The platform layer: what every other folder stands on. Framework-facing.
set (PLATEFORME
    ${CMAKE_CURRENT_LIST_DIR}/Plateforme.cpp
)

if (WIN32)
    list (APPEND PLATEFORME ${CMAKE_CURRENT_LIST_DIR}/ProcessusEnfantWindows.cpp)
endif()
