# The layers of the C++ tree and the check that includes run only downwards.
#
#   cmake -DROOT=<source tree> -P cmake/CheckLayers.cmake
#
# Each folder below is one layer. A file may include headers of its own folder and of the
# folders listed for it, and nothing else of the project; a toolkit header (GTK, GLib, GIO,
# WebKit) only in platform/ and app/. Prints every include that runs up and fails when there
# is one. tests/ and bench/ may include anything and are not checked.
#
#   base      shared helpers: JSON, Unicode, the number grammar, product facts, Asio once
#   net       outgoing connections: TLS with the carried roots, addresses, dialling
#   host      the core: shared state, runtime, and the seams (services.h, event_sink.h)
#   saweria   the stream client and the decoding of its messages   } subsystems: they know
#   donations the donation pipeline, templates, censoring, push    } nothing of each other
#   speech    speech queue task, notifications, the script runner   } nor of their callers
#   bridge    the command bridge, reaching the subsystems through host/services.h
#   platform  the GTK/WebKitGTK window, web view and system services
#   app       the program: the one place that wires the pieces together
#   server    the account service, which shares the helpers alone
cmake_minimum_required(VERSION 3.25)

set(layer_base base)
set(layer_net net base)
set(layer_host host base)
set(layer_saweria saweria net host base)
set(layer_donations donations net host base)
set(layer_speech speech host base)
set(layer_bridge bridge host base)
set(layer_platform platform bridge host base)
set(layer_app app platform bridge saweria donations speech net host base)
set(layer_server server base)
set(layers base net host saweria donations speech bridge platform app server)
set(toolkit_layers platform app)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P CheckLayers.cmake")
endif()

set(violations 0)
foreach(layer ${layers})
  file(GLOB_RECURSE files ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.c)
  foreach(file ${files})
    file(RELATIVE_PATH shown ${ROOT} ${file})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" header "${line}")
      if(line MATCHES "include[ \t]*\"([^/\"]+)/")
        set(target ${CMAKE_MATCH_1})
        if(NOT target IN_LIST layers OR target IN_LIST layer_${layer})
          continue()
        endif()
        string(REPLACE ";" ", " allowed "${layer_${layer}}")
        message("${shown}: includes ${header}: ${layer}/ may include only ${allowed}")
        math(EXPR violations "${violations} + 1")
      elseif(line MATCHES "include[ \t]*<(gtk|gdk|glib|gio|gobject|webkit2|webkit|jsc|libsoup)[-/.0-9]"
             AND NOT layer IN_LIST toolkit_layers)
        message("${shown}: includes ${header}: toolkit headers belong to platform and app")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "layering: ${violations} includes run up a layer")
endif()
message("layering: ok")
