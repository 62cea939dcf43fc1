# The package's maintainer, taken where Debian's own tools (dch, debmake) take it: the name
# from DEBFULLNAME, the address from DEBEMAIL (or EMAIL). DEBEMAIL may also be written as
# "Name <address>", which gives the name where DEBFULLNAME is unset. Read when the package is
# made, so setting them needs no new configuration. Without an address the package says so
# in its Maintainer field, with an address that lintian reports (bogus-mail-host).
function(obscurion_debian_maintainer out)
    set(name "$ENV{DEBFULLNAME}")
    set(address "$ENV{DEBEMAIL}")
    if(address STREQUAL "")
        set(address "$ENV{EMAIL}")
    endif()
    if(address MATCHES "^(.*[^ ]) *<([^>]*)>$")
        if(name STREQUAL "")
            set(name "${CMAKE_MATCH_1}")
        endif()
        set(address "${CMAKE_MATCH_2}")
    endif()
    if(address STREQUAL "")
        message(WARNING "No maintainer for the Debian package: set DEBFULLNAME and DEBEMAIL "
                        "(see the README)")
        set(${out} "Maintainer unset <maintainer-unset@localhost>" PARENT_SCOPE)
        return()
    endif()
    if(name STREQUAL "")
        set(${out} "${address}" PARENT_SCOPE)
    else()
        set(${out} "${name} <${address}>" PARENT_SCOPE)
    endif()
endfunction()
