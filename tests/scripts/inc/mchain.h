// Macro chain: MCk expands to MCk+1, MC17 to 17.
#define MC1 MC2
#define MC2 MC3
#define MC3 MC4
#define MC4 MC5
#define MC5 MC6
#define MC6 MC7
#define MC7 MC8
#define MC8 MC9
#define MC9 MC10
#define MC10 MC11
#define MC11 MC12
#define MC12 MC13
#define MC13 MC14
#define MC14 MC15
#define MC15 MC16
#define MC16 MC17
#define MC17 17
