# Writes a C file that carries the window module inside the program (cmake -P, with MODULE and OUTPUT
# set), so the program stays one file that an update replaces whole. The module's SHA-256 is part of
# the text, so a compiler cache never serves the object of an older module.
file(SHA256 "${MODULE}" sha)
file(WRITE "${OUTPUT}.tmp" "/* window module ${sha} */
__asm__(\".section .rodata\\n\"
        \".balign 64\\n\"
        \".globl quorvantis_window_module_bytes\\n\"
        \"quorvantis_window_module_bytes:\\n\"
        \".incbin \\\"${MODULE}\\\"\\n\"
        \".globl quorvantis_window_module_end\\n\"
        \"quorvantis_window_module_end:\\n\"
        \".previous\\n\");
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
