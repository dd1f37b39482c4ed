# The layers of the C++ tree and the check that includes run only downwards.
#
#   cmake -DROOT=<source tree> -P cmake/CheckLayers.cmake
#
# Each folder below is one layer; a layer may be a sub-folder of another (server/http), and a
# file belongs to the deepest layer folder that holds it. A file may include headers of its own
# layer and of the layers listed for it, and nothing else of the project; a toolkit header (GTK, GLib, GIO,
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
#
# The account service shares base/ alone and has layers of its own:
#   server/util     small helpers: a text-keyed map, escaped text for logs, the disk reserve
#   server/http     connections, framing, deadlines, answer heads, the event-stream seam
#   server/store    the storage interface, SQLite, PostgreSQL, what instances share
#   server/live     the live-event hub and the cross-instance listener
#   server/account  an account's rules: credentials, catalog, media types, local time
#   server/api      routes, endpoints, static pages and the texts of the answers
#   server/admin    the admin commands
#   server             the program: command line, main(), wiring the layers together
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
set(layer_server/util server/util base)
set(layer_server/http server/http server/util base)
set(layer_server/store server/store server/util base)
set(layer_server/live server/live server/http server/store server/util base)
set(layer_server/account server/account server/util base)
set(layer_server/api server/api server/account server/live server/http server/store server/util
    base)
set(layer_server/admin server/admin server/api server/account server/store server/util base)
set(layer_server server server/admin server/api server/account server/live server/http
    server/store server/util base)
set(layers base net host saweria donations speech bridge platform app server server/util
    server/http server/store server/live server/account server/api server/admin)
set(toolkit_layers platform app)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P CheckLayers.cmake")
endif()

# The deepest layer whose folder holds `path` (a path relative to ROOT), "" when none does.
function(layer_of path out)
  set(found "")
  foreach(candidate ${layers})
    string(LENGTH "${candidate}" n)
    string(LENGTH "${found}" best)
    string(FIND "${path}" "${candidate}/" at)
    if(at EQUAL 0 AND n GREATER best)
      set(found ${candidate})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(violations 0)
foreach(layer ${layers})
  file(GLOB_RECURSE files ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.c)
  foreach(file ${files})
    file(RELATIVE_PATH shown ${ROOT} ${file})
    layer_of("${shown}" owner)
    if(NOT owner STREQUAL layer)
      continue()  # checked with the deeper layer that holds it
    endif()
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" header "${line}")
      if(line MATCHES "include[ \t]*\"([^\"]+/)")
        layer_of("${header}" target)
        if(target STREQUAL "" OR target IN_LIST layer_${layer})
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
