# Run after JUCE's helper has written the LV2 bundle's Turtle files (cmake -D BUNDLE=<dir> -P),
# so that they say what the plug-in does:
# - it offers no programs, so the one preset JUCE writes for its single, unnamed program (an empty
#   rdfs:label that hosts list as a blank entry) is dropped;
# - ui:noUserResize is a feature, never extension data the UI provides; JUCE lists it there
#   whatever the window does, which tells hosts that ours, which resizes, does not.

file (READ "${BUNDLE}/manifest.ttl" manifest)
string (REGEX REPLACE "<[^>\n]*>\n\ta pset:Preset ;\n\tlv2:appliesTo <[^>\n]*> ;\n\trdfs:label \"\" ;\n\tstate:state [^\n]*\n\n?"
        "" manifest "${manifest}")
file (WRITE "${BUNDLE}/manifest.ttl" "${manifest}")

if (EXISTS "${BUNDLE}/ui.ttl")
    file (READ "${BUNDLE}/ui.ttl" ui)
    string (REPLACE "\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\tui:resize ;" ui "${ui}")
    file (WRITE "${BUNDLE}/ui.ttl" "${ui}")
endif()
