# The login ticket both services share: the backend signs it, the room service checks it.
# Included by both, so that either builds alone.
if(NOT TARGET quorlan_room_ticket)
  find_package(OpenSSL REQUIRED)
  add_library(quorlan_room_ticket STATIC ${CMAKE_CURRENT_LIST_DIR}/Ticket.cpp)
  target_include_directories(quorlan_room_ticket PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(quorlan_room_ticket PUBLIC OpenSSL::Crypto PRIVATE quorlan_warnings)
endif()
