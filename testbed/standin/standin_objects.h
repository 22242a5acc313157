// The stand-in server's objects: the object data transfer call (function
// code 92) against objects the server keeps in its database file, in the
// table standin_objects: each object by its object id, with the REF, the
// type REF and the pickled image as the client sent them. The server reads
// nothing inside an image and keeps no type descriptors: a client defines
// the types of its objects in its own session, under the same type ids
// each time. Names the server resolves (operation 3) are rows of
// standin_object_names (namespace, schema, name, REF), which SQL fills.
//
// The call record's operation says what the call does:
//   2  new object ids: a count and the first of as many 16-byte ids, a
//      session's batches following each other from a random start (the
//      file keeps no counter: a rolled-back batch is never handed out
//      again);
//   3  look-up by name: the REF of each name the server knows (message
//      13, byte 2 and the name record with its REF);
//   4  load: each object named by a lock record goes back as message 13,
//      byte 1 and its header and image; an exclusive lock also sends the
//      lock record back (byte 3); an object the server does not hold fails
//      the call with 21700;
//   5  flush: new, changed and deleted objects with their images, written
//      in the session's transaction, which commit (14) and rollback (15)
//      end as they end the session's statements;
//   6  the REF of a system table (kinds 0 to 5): a fixed id per kind;
//   9  the server's format descriptor.
// The lists of operations 3, 4 and 5 carry no end mark when they are not
// empty: a list ends with the call's message. Over the network interface
// the server tells that end from a packet of the message that ended
// exactly at an entry by what is already waiting, by the size of the last
// packet, and only then by waiting a moment for more (message_goes_on in
// standin_objects.cpp).
#ifndef MORVEX_TESTBED_STANDIN_STANDIN_OBJECTS_H
#define MORVEX_TESTBED_STANDIN_STANDIN_OBJECTS_H

#include <stdint.h>

#include "standin/standin.h"

// Answers a call of code 92: 0, or the call's error (its text kept in the
// session).
int32_t standin_objects_answer(standin_session *s, ttcpeer_call *call);
// The describe by name (code 119) of a type (object type 6): a type root
// holding the type's REF, a row of standin_object_names in namespace 1
// ("NAME" in the user's schema, or "SCHEMA.NAME"); the client reads the
// type itself from its cache. 4043 for a name the file does not hold;
// false for a describe of anything else, which the server does not serve.
bool standin_describes_type(const ttcpeer_call *call);
int32_t standin_describe_type(standin_session *s, ttcpeer_call *call);

#endif  // MORVEX_TESTBED_STANDIN_STANDIN_OBJECTS_H
