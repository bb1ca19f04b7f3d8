// The vertex attributes by declaration usage, in the slots the display gives them.
#ifdef VERTEX
layout(location = 0) in vec4 in_Position;
layout(location = 1) in vec3 in_Normal;
layout(location = 2) in vec4 in_Colour0;
layout(location = 3) in vec4 in_Colour1;
layout(location = 4) in vec4 in_TexCoord0;
layout(location = 5) in vec4 in_TexCoord1;
layout(location = 6) in vec4 in_TexCoord2;
layout(location = 7) in vec4 in_TexCoord3;
layout(location = 12) in vec4 in_Tangent;
layout(location = 13) in vec4 in_BlendWeight;  // also the third position of a billboard
layout(location = 14) in vec4 in_Position1;
layout(location = 15) in vec3 in_Normal1;
#endif
