# The Windows tree's tests (included by outils/CMakeLists.txt, after the hosts' shared part): the
# test hosts cross-built and run under Wine (the toolchain's emulator, outils/windows/wine.sh) on
# the Windows module, and the check of the module's imports. The benchmarks stay on Linux.

set (VERNALUX_MODULE_WINDOWS $<TARGET_FILE:Vernalux_VST3>)   # Vernalux.vst3/Contents/x86_64-win/Vernalux.vst3

add_test (NAME module_windows_importations
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/imports.sh ${CMAKE_OBJDUMP} ${VERNALUX_MODULE_WINDOWS})

vernalux_hote (VernaluxHote SOURCES HoteEssai.cpp HoteFenetre.cpp HoteProgrammes.cpp)
# With the reader in the bundle, a reference named by a restored state is read through it.
if (VERNALUX_LECTEUR)
    target_compile_definitions (VernaluxHote PRIVATE VERNALUX_AVEC_LECTEUR=1)
endif()
vernalux_hote (VernaluxHoteLien SOURCES HoteLien.cpp)

add_test (NAME hote_vst3 COMMAND VernaluxHote ${VERNALUX_MODULE_WINDOWS})
add_test (NAME hote_vst3_hors_ligne COMMAND VernaluxHote ${VERNALUX_MODULE_WINDOWS} --hors-ligne --secondes 5)
add_test (NAME hote_vst3_lien COMMAND VernaluxHoteLien ${VERNALUX_MODULE_WINDOWS})
# The window after a demo signal, saved as a PNG from the window's own surface, and looked at.
add_test (NAME hote_vst3_fenetre
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/fenetre.sh $<TARGET_FILE:VernaluxHote> ${VERNALUX_MODULE_WINDOWS}
            ${CMAKE_BINARY_DIR}/fenetre-vernalux-windows.png)
set_tests_properties (hote_vst3 PROPERTIES TIMEOUT 900 ENVIRONMENT "KOLMERI_PORT_ESSAI=31010")
set_tests_properties (hote_vst3_hors_ligne PROPERTIES TIMEOUT 600 ENVIRONMENT "KOLMERI_PORT_ESSAI=31110")
set_tests_properties (hote_vst3_lien PROPERTIES TIMEOUT 300 ENVIRONMENT "KOLMERI_PORT_ESSAI=31310")
set_tests_properties (hote_vst3_fenetre PROPERTIES TIMEOUT 300 ENVIRONMENT "KOLMERI_PORT_ESSAI=31410")
