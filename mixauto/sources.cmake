# Pure code of the auto-mix (no framework): one line per file.
set (COEUR_MIXAUTO
    ${CMAKE_CURRENT_LIST_DIR}/Vocabulaire.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EgalisationPiste.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Propositions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PilesDePistes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Equilibre.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParametresFreres.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RolesFreres.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Appariement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Demandes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SuiviMix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Tonalite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EcoutesVoix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Placement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConstructionProposition.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CouleurLargeur.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReglageCompresseurs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Journal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChaineMaster.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VerificationJauges.cpp
)

# Framework-facing auto-mix code (engine, panel), compiled into the plug-in.
set (PLUGIN_MIXAUTO
    ${CMAKE_CURRENT_LIST_DIR}/ChefMix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChefMixProposition.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChefMixEcoute.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChefMixComparaison.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChefMixVerification.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChefMixApplication.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChefMixCouleur.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChefMixCompresseurs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChefMixMaster.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JournalFichier.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChefMixJournal.cpp
)
