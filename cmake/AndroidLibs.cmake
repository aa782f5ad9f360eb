# Android base libraries as Debian ships them: headers under /usr/include/android, libraries
# under /usr/lib/<triplet>/android. Imported as android::base, android::log, android::utils and
# android::cutils, with an rpath so the programs run without LD_LIBRARY_PATH.

find_path(ANDROID_INCLUDE_DIR android-base/logging.h PATH_SUFFIXES android REQUIRED)
set(ANDROID_LIB_DIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android)
if(NOT EXISTS ${ANDROID_LIB_DIR}/libbase.so)
    message(FATAL_ERROR "Android base libraries not found in ${ANDROID_LIB_DIR}: run scripts/setup")
endif()

foreach(lib base log utils cutils)
    add_library(android::${lib} SHARED IMPORTED GLOBAL)
    set_target_properties(android::${lib} PROPERTIES
        IMPORTED_LOCATION ${ANDROID_LIB_DIR}/lib${lib}.so
        INTERFACE_INCLUDE_DIRECTORIES ${ANDROID_INCLUDE_DIR})
endforeach()
set_property(TARGET android::base APPEND PROPERTY INTERFACE_LINK_LIBRARIES android::log)
# libbase's thread_annotations.h (GUARDED_BY, REQUIRES, ...) spells clang's thread-safety
# attributes, which clang checks (scripts/check-clang) and gcc ignores with a warning each.
set_property(TARGET android::base APPEND PROPERTY
             INTERFACE_COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-attributes>)
set_property(TARGET android::utils APPEND PROPERTY INTERFACE_LINK_LIBRARIES android::cutils android::log)

list(APPEND CMAKE_BUILD_RPATH ${ANDROID_LIB_DIR} ${CMAKE_BINARY_DIR}/lib)
list(APPEND CMAKE_INSTALL_RPATH ${ANDROID_LIB_DIR})
