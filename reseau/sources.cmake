# The link: framework-facing, compiled into the plug-in. One line per file.
set (PLUGIN_RESEAU
    ${CMAKE_CURRENT_LIST_DIR}/Lien.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConnexionLien.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Chef.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Membre.cpp
)
