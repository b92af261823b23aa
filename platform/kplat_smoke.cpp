/* placeholder removed once the platform layer lands */
int kplat_frame_placeholder(void) { return 1; }
