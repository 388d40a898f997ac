# The Debian package (make package): CPack's DEB generator over the install rules
# above, so the package holds exactly what `cmake --install` lays out, with
# prefix /usr. Library dependencies come from dpkg-shlibdeps; the programs it runs
# and the player's GStreamer plugins are named here. ffmpeg and the trained data
# are Debian's, linked from /usr/lib/quilldrake.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quilldrake)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUILL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find the highlights in recorded gameplay and cut them into clips")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quilldrake turns recorded gameplay into highlight clips. A configuration
lists triggers; each watches one region of the frame for a word (a kill
notice), a number (a score) or an image class, recognised with Tesseract or an
image classifier. The desktop application finds the moments, lets you review
and trim each clip, and saves them; quilldrake-clips and quilldrake-job do the
same without a window.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# quilldrake-clips runs on Debian 12's Node.js 18 as well as on 20, its build target.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "ffmpeg, tesseract-ocr-eng, nodejs (>= 18), gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
