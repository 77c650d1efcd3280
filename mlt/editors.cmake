# The editors' interfaces for the filter `quillmarrow`: Kdenlive's effect description and Shotcut's filter
# (metadata, panel, rectangle on the player). cmake --install build --prefix P puts them where editors
# installed under P read them: P/share/kdenlive/effects/ (Kdenlive also reads it under every folder of
# XDG_DATA_DIRS and under ~/.local/share) and P/share/shotcut/qml/filters/quillmarrow/ (Shotcut reads its
# filters from its own prefix alone: with P /usr, Debian's Shotcut finds it).
set(QM_KDENLIVE_EFFECT "${CMAKE_CURRENT_SOURCE_DIR}/kdenlive/quillmarrow.xml" CACHE INTERNAL "Kdenlive's description of the filter")
set(QM_SHOTCUT_FILTER_DIR "${CMAKE_CURRENT_SOURCE_DIR}/shotcut/quillmarrow" CACHE INTERNAL "Shotcut's interface of the filter")
install(FILES "${QM_KDENLIVE_EFFECT}" DESTINATION share/kdenlive/effects)
install(DIRECTORY "${QM_SHOTCUT_FILTER_DIR}" DESTINATION share/shotcut/qml/filters)
