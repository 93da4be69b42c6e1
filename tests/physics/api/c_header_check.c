/* The public header as a C translation unit sees it: every record, handle
 * and prototype must compile as C11, and a few calls link. */
#include "physics/api/QorC.h"

int qor_c_header_check(void) {
  qor_world_settings ws;
  qor_body_settings bs;
  qor_constraint_settings cs;
  qor_character_settings chs;
  qor_debug_draw_settings ds;
  qor_raycast_hit hit;
  qor_compound_child child;
  qor_contact_event event;
  qor_vec3 origin = {0.0f, 0.0f, 0.0f};
  (void)bs;
  (void)cs;
  (void)chs;
  (void)ds;
  (void)hit;
  (void)child;
  (void)event;
  (void)origin;
  qor_world_settings_init(&ws);
  return qor_get_version() == QOR_VERSION && ws.max_bodies == 10240u &&
         sizeof(qor_body_settings) == 160 && sizeof(qor_constraint_settings) == 184;
}
