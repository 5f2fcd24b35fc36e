# Windows resources generated from the dialog templates (dialogkit/DialogTemplate.h records), so
# that the dialogs in TarvexServer.exe, Velnet.dll and Sealnet.dll are never a second, hand-kept
# copy.
#
# tarvex_dialog_resources(target SET server|velnet|sealnet|query): writes <build>/generated/<set>-dialogs.rc with
# the generator and compiles it into the target. In a cross build the generator is compiled with
# the build machine's own compiler (it reads nothing but the template records); a native Windows
# build would use the dialog-resource-gen target of dialogkit/.
set(TARVEX_DIALOG_GEN_SOURCES
    ${PROJECT_SOURCE_DIR}/dialogkit/tools/DialogResourceGen.cpp
    ${PROJECT_SOURCE_DIR}/dialogkit/ResourceScript.cpp
    ${PROJECT_SOURCE_DIR}/server/ui/ServerDialogTemplates.cpp
    ${PROJECT_SOURCE_DIR}/transport/PageTemplates.cpp
    ${PROJECT_SOURCE_DIR}/transport/sealnet/SealnetPageTemplates.cpp
    ${PROJECT_SOURCE_DIR}/tools/ClientConfigTemplate.cpp)
set(TARVEX_DIALOG_GEN_HEADERS
    ${PROJECT_SOURCE_DIR}/dialogkit/include/dialogkit/DialogTemplate.h
    ${PROJECT_SOURCE_DIR}/dialogkit/include/dialogkit/DialogWindow.h
    ${PROJECT_SOURCE_DIR}/dialogkit/include/dialogkit/ResourceScript.h
    ${PROJECT_SOURCE_DIR}/server/ui/ServerDialogTemplates.h
    ${PROJECT_SOURCE_DIR}/transport/PageTemplates.h
    ${PROJECT_SOURCE_DIR}/transport/PageTemplateStyles.h
    ${PROJECT_SOURCE_DIR}/transport/sealnet/SealnetPageTemplates.h
    ${PROJECT_SOURCE_DIR}/tools/ClientConfigTemplate.h)

if(CMAKE_CROSSCOMPILING)
    # The build machine's C++ compiler; the cross toolchain never searches programs in its root.
    find_program(TARVEX_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
    set(TARVEX_DIALOG_GEN ${CMAKE_BINARY_DIR}/host-tools/dialog-resource-gen)
    add_custom_command(
        OUTPUT ${TARVEX_DIALOG_GEN}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-tools
        COMMAND ${TARVEX_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Werror
                -I${PROJECT_SOURCE_DIR}/dialogkit/include
                -I${PROJECT_SOURCE_DIR}/platform/posix/include
                -I${PROJECT_SOURCE_DIR}/platform/include
                -I${PROJECT_SOURCE_DIR}/server/ui -I${PROJECT_SOURCE_DIR}/transport
                -I${PROJECT_SOURCE_DIR}/transport/sealnet
                -I${PROJECT_SOURCE_DIR}/tools
                ${TARVEX_DIALOG_GEN_SOURCES} -o ${TARVEX_DIALOG_GEN}
        DEPENDS ${TARVEX_DIALOG_GEN_SOURCES} ${TARVEX_DIALOG_GEN_HEADERS}
        COMMENT "Building the dialog resource generator for the build machine"
        VERBATIM)
    add_custom_target(tarvex_dialog_resource_gen DEPENDS ${TARVEX_DIALOG_GEN})
else()
    set(TARVEX_DIALOG_GEN $<TARGET_FILE:dialog-resource-gen>)
endif()

function(tarvex_dialog_resources target)
    cmake_parse_arguments(ARG "" "SET" "" ${ARGN})
    set(script ${CMAKE_BINARY_DIR}/generated/${ARG_SET}-dialogs.rc)
    if(CMAKE_CROSSCOMPILING)
        set(generator_dependency ${TARVEX_DIALOG_GEN})
        # The generator's rule belongs to the top directory's target; build it first.
        add_dependencies(${target} tarvex_dialog_resource_gen)
    else()
        set(generator_dependency dialog-resource-gen)
    endif()
    add_custom_command(
        OUTPUT ${script}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
        COMMAND ${TARVEX_DIALOG_GEN} ${ARG_SET} ${script}
        DEPENDS ${generator_dependency}
        COMMENT "Writing the ${ARG_SET} dialogs' resource script from the templates"
        VERBATIM)
    enable_language(RC)
    target_sources(${target} PRIVATE ${script})
endfunction()
