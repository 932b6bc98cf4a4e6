package java.util;

// The engine's options. "init" sets them before the engine copies them into its
// settings; "startup" starts the game's first script once the frame loop begins.
public class Config {
  public static int acceptBuild;
  public static String version;

  public static float shadow_detail;
  public static float object_detail;
  public static int texture_format;
  public static float video_gamma;
  public static int dynamic_envmap;
  public static int postFX;
  public static float blur_factor;
  public static float texture_save_quality;
  public static float foliage_density;
  public static float deformation_texture;
  public static int mem_vertex_max;
  public static int mem_vertex_min;
  public static int mem_texture_max;
  public static int mem_texture_min;
  public static int mem_instance_max;
  public static int mem_instance_min;
  public static int mem_sound_max;
  public static int mem_sound_min;
  public static int resource_loadrate;
  public static int ForceFeedBack;
  public static float FFB_strength;
  public static float FFB_strength_emulated;
  public static int MouseHelp;

  public static float camera_AOV;
  public static float camera_torque;
  public static float camera_force;
  public static float camera_damping;
  public static float camera_perpdamping;
  public static float camera_ext_clipplane;
  public static float camera_max_force;
  public static int camera_nocollision;
  public static int camera_render;

  public static void init() {
    acceptBuild = 0;
    version = "v0.5.2";
    shadow_detail = 0.5;
    object_detail = 0.5;
    texture_format = 3;
    video_gamma = 1.0;
    dynamic_envmap = 0;
    postFX = 0;
    blur_factor = 0.5;
    texture_save_quality = 0.9;
    foliage_density = 0.75;
    deformation_texture = 1.0;
    mem_vertex_max = 65536;
    mem_vertex_min = 16384;
    mem_texture_max = 67108864;
    mem_texture_min = 4194304;
    mem_instance_max = 4096;
    mem_instance_min = 2048;
    mem_sound_max = 4194304;
    mem_sound_min = 2097152;
    resource_loadrate = 8;
    ForceFeedBack = 0;
    FFB_strength = 0.7;
    FFB_strength_emulated = 1.0;
    MouseHelp = 0x007F00;
    camera_AOV = 1.0;
    camera_torque = 0.5;
    camera_force = 0.5;
    camera_damping = 0.5;
    camera_perpdamping = 0.5;
    camera_ext_clipplane = 0.1;
    camera_max_force = 100.0;
    camera_nocollision = 0;
    camera_render = 1;
  }

  public static void startup() {
    new Startup().start();
  }
}
