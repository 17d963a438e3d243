# The Debian package (cpack -G DEB in a build directory): what `cmake --install`
# lays out, below /usr and the configuration files in /etc/qirova. The host
# loads the 32-bit modules, so the package of the 32-bit build (QIRO_M32) is
# the one users install. scripts/package-lintian.sh checks it as Debian's
# archive would (test package.lintian), scripts/package-test.sh installs it
# with apt, uses, removes and purges it (test package.install).
set(QIRO_DEB_MAINTAINER "qirova developers <maintainers@users.noreply.c-seed-d93f769a.example>")
set(QIRO_DEB_RELEASE 3)
set(QIRO_DEB_VERSION ${PROJECT_VERSION}-${QIRO_DEB_RELEASE})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qirova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QIRO_DEB_RELEASE})
set(CPACK_PACKAGE_CONTACT "${QIRO_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dictionary side of a Japanese input method")
set(CPACK_PACKAGE_DESCRIPTION
    "The modules an input-method host loads (qirovaae, qirovadr, qirodr0,\n\
qirovate), their configuration, the header for hosts and the migration\n\
program qirovacvttool.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
if(QIRO_M32)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
else()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
# The C and C++ run-time versions whose symbols the modules and the program
# use (GLIBC_2.34, GLIBCXX_3.4.29); the build machine's multilib copies are no
# i386 packages, so dpkg-shlibdeps cannot name them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 11), libgcc-s1 (>= 3.0)")
# The configuration files are conffiles: dpkg keeps an administrator's edits
# across upgrades and removes the files only when the package is purged. The
# maintainer scripts carry edits of 1.0.0-1's plain files into them.
get_property(qiro_conffiles GLOBAL PROPERTY QIRO_CONFFILES)
list(JOIN qiro_conffiles "\n" qiro_conffiles)
file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles "${qiro_conffiles}\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles
    ${PROJECT_SOURCE_DIR}/cmake/debian/preinst ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
    ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# What Debian asks of every package: its copyright and its changelog.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION share/doc/qirova)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog.Debian @ONLY)
qiro_install_gzipped(${PROJECT_BINARY_DIR}/changelog.Debian share/doc/qirova)
