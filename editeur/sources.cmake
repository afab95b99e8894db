# The window: framework-facing, compiled into the plug-in. One line per file.
set (PLUGIN_EDITEUR
    ${CMAKE_CURRENT_LIST_DIR}/KitDessin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Pilule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Selecteur.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ListeVerdicts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JaugeronEditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZoneReference.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Cartes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Jauges.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Logo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PanneauMixAuto.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PanneauMixAutoPlugins.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PanneauMixAutoProposition.cpp
)
