// Structs and unions: packed layout, . and ->, self-referencing structs,
// nested aggregates, arrays of structs, typedef, member names per aggregate.
#include "tamris.h"

struct st_pair {
    char c;
    int i;
};

struct st_node {
    int val;
    struct st_node *next;
};

union st_word {
    int i;
    char b[4];
    short h[2];
    float f;
};

struct st_outer {
    int id;
    struct st_pair in;
    char tag[3];
};

struct st_a {
    int x;
    int y;
};

struct st_b {
    int y;
};

// An unnamed struct type, used only for this one variable.
struct {
    int a;
    char b;
} st_anon;

typedef struct st_pair Pair;
typedef struct st_node *NodePtr;

struct st_pair st_global;

// Old-style definition: the parameter's type is declared between the header and the body.
int st_sum(n)
struct st_node *n;
{
    int s = 0;

    // Follows next until a null pointer; for the list 1, 20, 300 built in main, it returns 321.
    while (n) {
        s += n->val;
        n = n->next;
    }
    return s;
}

int main()
{
    struct st_pair p;
    Pair q;
    Pair *pp;
    struct st_node n1, n2, n3;
    NodePtr np;
    union st_word w;
    struct st_outer o;
    struct st_pair arr[3];
    struct st_a sa;
    struct st_b sb;

    log_out("sizes %d %d %d %d %d", sizeof(struct st_pair), sizeof(Pair), sizeof(union st_word), sizeof(struct st_outer), sizeof st_anon);
    p.c = 200;
    p.i = 70000;
    log_out("members %d %d", p.c, p.i);
    pp = &p;
    pp->i += 5;
    pp->c++;
    // Subtracting the addresses as ints gives the offset of i in the pair, where any padding after
    // c would show.
    log_out("arrow %d %d %d", pp->i, p.c, (int)&p.i - (int)&p);
    n1.val = 1;
    n2.val = 20;
    n3.val = 300;
    n1.next = &n2;
    n2.next = &n3;
    n3.next = 0;
    np = &n1;
    log_out("list %d %d", st_sum(np), n1.next->next->val);
    w.i = 0x11223344;
    // Which bytes of the int b[0] and b[3] see depends on the byte order.
    log_out("union %d %d %d", w.b[0], w.b[3], w.h[1]);
    w.f = 1.0;
    log_out("union float %d", w.i);
    o.id = 1;
    o.in.c = 'q';
    o.in.i = 9;
    o.tag[2] = 'z';
    log_out("nested %d %c %c %d", o.in.i, o.in.c, o.tag[2], (int)&o.tag[0] - (int)&o);
    arr[1].i = 5;
    arr[2].c = 'k';
    pp = arr;
    pp++;
    // After pp++, pp - arr is 1 and pp->i is 5; (pp + 1)->c is arr[2].c, which is 'k'.
    log_out("array %d %d %d %c", (int)&arr[2] - (int)&arr[0], pp->i, pp - arr, (pp + 1)->c);
    sa.x = 1;
    sa.y = 2;
    sb.y = 3;
    // st_b has its own y at offset 0, even though st_a's y comes second.
    log_out("same names %d %d %d", sa.y, sb.y, (int)&sb.y - (int)&sb);
    st_global.i = 8;
    q.i = 4;
    st_anon.b = 'w';
    log_out("global %d %d %c", st_global.i, q.i, st_anon.b);
    return 0;
}
