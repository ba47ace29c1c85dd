// Pointer arithmetic scales by the pointed size (void is int), pointer
// difference divides by it, pointers compare unsigned.
#include "tamris.h"

struct pt_rec {
    char c;
    int v;
};

int pt_arr[5] = {10, 20, 30, 40, 50};
short pt_sh[3] = {1, 2, 3};
struct pt_rec pt_recs[3];

int main()
{
    int *p, *q, **pp, r;
    short *sp;
    char *cp;
    void *vp;
    struct pt_rec *rp;
    char cbuf[4];

    p = pt_arr;
    log_out("index %d %d %d %d", *(p + 2), p[3], *p, *(1 + p));
    // *p++ yields 10 and leaves p on 20, *++p yields 30, += 2 reaches 50, and -= 3 lands on index
    // 1 where p[-1] is 10.
    r = *p++;
    log_out("postinc %d %d", r, *p);
    r = *++p;
    log_out("preinc %d", r);
    p += 2;
    log_out("add assign %d", *p);
    p -= 3;
    log_out("sub assign %d %d", *p, p[-1]);
    q = &pt_arr[4];
    // With p at index 1 and q at index 4, q - p is 3 elements, while the int casts give the gap in
    // bytes.
    log_out("diff %d %d %d", q - p, (int)q - (int)p, &pt_arr[3] - pt_arr);
    log_out("compare %d %d %d", p < q, q < p, q - 1 == &pt_arr[3]);
    sp = pt_sh;
    log_out("short step %d %d", (int)(sp + 1) - (int)sp, sp[2]);
    vp = p;
    log_out("void step %d", (int)(vp + 1) - (int)vp);
    rp = pt_recs;
    rp[1].v = 77;
    log_out("struct step %d %d", (int)(rp + 1) - (int)rp, &pt_recs[2] - rp);
    rp++;
    log_out("struct next %d", rp->v);
    // p still sits on index 1, so the store through **pp makes pt_arr[1] 99.
    pp = &p;
    **pp = 99;
    log_out("pointer to pointer %d", pt_arr[1]);
    *pp = &pt_arr[3];
    log_out("redirected %d", *p);
    // After *pp moved p to index 3, --p lands on 30.
    --p;
    log_out("predec %d", *p);
    cp = cbuf;
    *cp++ = 'x';
    *cp++ = 'y';
    *cp = 0;
    // Two post-increments leave cp two chars past cbuf.
    log_out("store through %s %d", cbuf, cp - cbuf);
    p = 0;
    if (!p)
        log_out("null tests false");
    return 0;
}
