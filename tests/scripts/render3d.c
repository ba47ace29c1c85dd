// A model written by the script, loaded, lit and drawn through the records
// the header declares: a point light at the camera reaches the face at 3/4
// strength, so each channel is colour + round(0.8 x 255) - 255.
#include "tamris.h"

char model[75];

void put16(int at, int v)
{
    model[at] = v;
    model[at + 1] = v >> 8;
}

void putf(int at, float f)
{
    char *p;
    int i;
    p = (char *)&f;
    for (i = 0; i < 4; i++)
        model[at + i] = p[i];
}

int main()
{
    struct P3DMATERIAL m;
    struct P3DLIGHT l;
    float pos[3], zero[3];
    int fp, mdl, i;

    put16(0, 3);
    put16(2, 1);
    putf(4, 3.0);
    putf(8, -1.0);  putf(12, 2.0);  putf(16, 0.0);
    putf(20, 2.0);  putf(24, -1.0); putf(28, 0.0);
    putf(32, -1.0); putf(36, -1.0); putf(40, 0.0);
    put16(44, 0);
    put16(46, 1);
    put16(48, 2);
    for (i = 0; i < 6; i++)
        putf(50 + 4 * i, 0.0);
    model[74] = 0;
    fp = fopen("tri.mdl", "wb");
    fwrite(model, 1, 75, fp);
    fclose(fp);

    galloc(5, 64, 48, 32);
    log_out("init %d", p3d_init(5, 100.0, 1.0, 1000.0));
    mdl = p3d_load("tri.mdl");
    log_out("loaded %d", mdl != 0);
    m.color = 0xFFC0A0;
    m.texture = 0;
    m.type = 0;
    log_out("material %d", p3d_material(mdl, 0, &m));
    zero[0] = 0.0;
    zero[1] = 0.0;
    zero[2] = 0.0;
    p3d_clear();
    p3d_view(zero, zero);
    p3d_env(0.5, 0.5, 0.5);
    l.r = 0.4;
    l.g = 0.4;
    l.b = 0.4;
    l.range = 20.0;
    l.type = 1;
    log_out("light %d", p3d_light(&l, 0.0, 0.0, 0.0));
    pos[0] = 0.0;
    pos[1] = 0.0;
    pos[2] = 10.0;
    log_out("setobj %d", p3d_setobj(mdl, pos, zero));
    log_out("render %d", p3d_render());
    log_out("inside %06x, outside %06x", getpixel(5, 25, 30), getpixel(5, 60, 2));
    log_out("missing file %d", p3d_load("none.mdl"));
    log_out("uninit %d", p3d_uninit());
    log_out("render without a target %d", p3d_render());
    return 0;
}
