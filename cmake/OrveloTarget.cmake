# Warnings, sanitizers and Qt keyword hygiene shared by every target we own.
function(orvelo_configure_target target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    # glib headers use "signals" as an identifier; Qt code spells Q_SIGNALS/Q_SLOTS/Q_EMIT.
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII
                                                 QT_NO_URL_CAST_FROM_STRING)
    if(ORVELO_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()
