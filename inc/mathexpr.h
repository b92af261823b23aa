/* mathexpr.h: the expression evaluator and its variable store (expvars_
 * family), defined in kelmlib/mathexpr.cpp.
 *
 * Expressions are wide text of at most 254 characters: decimal numbers
 * (no exponent notation), + - * / ^, the comparisons < > <= =< >= => ==
 * != =!, parentheses, the functions SIN COS TAN ATAN ATN SQRT SQR DEG RAD
 * ABS SGN INT ASIN ACOS EXP LOGT LOG (angles in degrees) and the variable
 * references #n (double) and %n (short).  Blanks are ignored and letters
 * are upper-cased before parsing.  Operators of equal priority group from
 * the left (2^3^2 is 64); a + or - at the start of an expression or of a
 * parenthesis applies to 0.  Comparisons give 1 or 0; == and != allow a
 * difference below 0.0001.
 *
 * A variable store holds N variables of each of three kinds, named by
 * their markers: "#" doubles, "%" shorts and "$" strings of at most L
 * characters.  Each variable may carry a name of at most M characters;
 * with a store, named variables are replaced in the text before parsing
 * (whole names only, case-sensitive) and "$n" by the text of string n.
 *
 * Every operation returns one of these codes (0 = success). */
#ifndef MATHEXPR_H
#define MATHEXPR_H

#include "kelm_base.h"
#include "klist.h"

enum {
    EXPR_OK = 0,
    EXPR_SYNTAX = 1,       /* operator where a number is due, bad "!"/"=", stack emptied or full,
                              no single value */
    EXPR_LEFT_OVER = 2,    /* characters after the end of the expression */
    EXPR_TAN = 3,          /* TAN where |cos| < 1e-10 */
    EXPR_SQRT = 4,         /* SQRT or SQR of a negative number */
    EXPR_DOMAIN = 5,       /* LOG/LOGT of x <= 0, ASIN/ACOS outside -1..1, negative base of ^ with a
                              non-integer exponent */
    EXPR_UNKNOWN = 6,      /* unrecognised character or function name */
    EXPR_PARENTHESES = 7,  /* unbalanced parentheses (wins over every other result) */
    EXPR_DIVISION = 8,     /* divisor below 1e-10 in magnitude, 0 ^ negative exponent */
    EXPR_VARIABLE = 9,     /* variable number out of range, or no variables given */
    EXPR_TOO_LONG = 10,    /* text or substitution longer than 254 characters, string longer than L */
    EXPR_BAD_NAME = 11,    /* invalid name; for expvars_setname also an existing name or bad kind */
    EXPR_ALLOC = 12,       /* expvars_alloc / expvars_imageput: N <= 0 or out of memory */
    EXPR_NO_SLOT = 13,     /* expvars_setname: no free name slot of that kind */
    EXPR_NOT_FOUND = 14,   /* name not found */
    EXPR_BAD_KIND = 15     /* a kind other than "#", "%" and "$" */
};

/* Longest expression text, in characters. */
#define EXPR_TEXT_MAX 254

/* The variable kinds, by their marker characters. */
#define EXPR_KIND_DOUBLE ((short)'#')
#define EXPR_KIND_SHORT ((short)'%')
#define EXPR_KIND_STRING ((short)'$')

typedef struct EXPRESSION_VARS {
    short N;          /* variables of each kind (> 0); set by the caller */
    double *doubles;  /* N values of the "#" variables */
    short *shorts;    /* N values of the "%" variables */
    short L;          /* longest string variable (0: no string variables); set by the caller */
    kchar *strings;   /* N slots of L + 1 characters: the "$" variables */
    short M;          /* longest name (0: no names); set by the caller */
    kchar *names;     /* 3N slots of M + 1 characters: "#" names, then "%", then "$" */
    short kind;       /* kind of the value slot: "#", "%", "$" or 0 */
    union {
        double d;
        short s;
        kchar text[1]; /* a "$" value of up to L characters and its NUL, stored in place */
    } value;
} EXPRESSION_VARS;

/* Bytes a store record needs so that its value slot holds L + 1
 * characters (allocate the record with at least this many bytes). */
#define EXPVARS_RECORD_SIZE(L)                                                                   \
    (offsetof(EXPRESSION_VARS, value) + ((size_t)(L) + 1) * sizeof(kchar) > sizeof(EXPRESSION_VARS) \
         ? offsetof(EXPRESSION_VARS, value) + ((size_t)(L) + 1) * sizeof(kchar)                    \
         : sizeof(EXPRESSION_VARS))

/* The string of the value slot. */
KELM_API kchar *expvars_value_text(EXPRESSION_VARS *vars);

/* Evaluates text (vars may be NULL: no variables) into *result, valid only
 * with 0.  With vars, the kind field is set to 0 and, on success, to "#"
 * with the result in the value slot.  Codes 0 to 10. */
KELM_API short expvars_evaluate(EXPRESSION_VARS *vars, const kchar *text, double *result);

/* Classifies text: 1 a plain number (optional blanks, one sign, then only
 * digits with at most one "." and at least one digit); 2 an expression that
 * evaluates without variables; 3 the text uses names of "#" or "%"
 * variables: each such name (a whole M + 1 character slot, in slot order)
 * is put at positions 1, 2, ... of found (when found is not NULL and its
 * element size is (M + 1) x sizeof(kchar); it is emptied first); 4 none of
 * these. */
KELM_API short expvars_analyse(EXPRESSION_VARS *vars, const kchar *text, KLST *found);

/* Allocates, zero-filled, the doubles (label "EXP_VARS doubles"), shorts
 * ("EXP_VARS shorts"), the strings when L >= 1 ("EXP_VARS $vars") and the
 * names when M >= 1 ("EXP_VARS Named $ vars"), then checks the pool.  The
 * four pointers are overwritten: the store must hold no blocks.  0; 12 for
 * N <= 0, L < 0, M < 0 or out of memory (nothing is then held, pointers
 * NULL). */
KELM_API short expvars_alloc(EXPRESSION_VARS *vars);

/* Frees the four blocks and clears the pointers. */
KELM_API void expvars_free(EXPRESSION_VARS *vars);

/* 1 when name is not empty, has at most M characters, equals no function
 * name and holds none of the delimiters blank + - * / ^ # % $ = ( ) \ < > !
 * U+00F3 U+00F2; else 0. */
KELM_API short expvars_validname(EXPRESSION_VARS *vars, const kchar *name);

/* 1 when any name slot holds name, else 0. */
KELM_API short expvars_existname(EXPRESSION_VARS *vars, const kchar *name);

/* Puts the valid, new name into the first empty slot of kind and gives its
 * number within the kind.  11 for an invalid or existing name or another
 * kind, 13 when the kind has no empty slot. */
KELM_API short expvars_setname(EXPRESSION_VARS *vars, const kchar *name, short kind, short *number);

/* Empties the name's slot.  11 (empty or longer than M), 14 (not found). */
KELM_API short expvars_killname(EXPRESSION_VARS *vars, const kchar *name);

/* The number within its kind and the kind of a name.  11, 14. */
KELM_API short expvars_getnumbyname(EXPRESSION_VARS *vars, const kchar *name, short *number,
                                    short *kind);

/* Copies the whole name slot (M + 1 characters) of number in kind into
 * name.  15 for another kind, 9 for a number outside 0 .. N-1. */
KELM_API short expvars_getnamebynum(EXPRESSION_VARS *vars, kchar *name, short kind, short number);

/* Copies the named variable's value into the value slot and sets the kind
 * field to its kind.  11, 14. */
KELM_API short expvars_getvaluebyname(EXPRESSION_VARS *vars, const kchar *name);

/* Copies the value slot into the named variable; the kind field must be the
 * variable's kind (else 15).  11, 14, 10 (string longer than L). */
KELM_API short expvars_setvaluebyname(EXPRESSION_VARS *vars, const kchar *name);

/* The same by number, the kind taken from the kind field: 9 for a number
 * outside 0 .. N-1 (or no variables of the kind), 15 for another kind, 10
 * for a string longer than L. */
KELM_API short expvars_getvaluebynum(EXPRESSION_VARS *vars, short number);
KELM_API short expvars_setvaluebynum(EXPRESSION_VARS *vars, short number);

/* An image of the store: one block from the general heap holding N, L, M
 * and copies of the four arrays, its size in bytes in *size.  NULL (and
 * *size 0) when the store has N <= 0, its arrays are missing or memory runs
 * out.  Free it with expvars_imagefree. */
KELM_API unsigned short *expvars_imageget(EXPRESSION_VARS *vars, long *size);

/* Takes N, L and M from image, runs expvars_alloc (its error is returned;
 * 12 also for a NULL or damaged image) and copies the arrays back. */
KELM_API short expvars_imageput(EXPRESSION_VARS *vars, const unsigned short *image);

/* Frees an image of expvars_imageget (NULL is ignored). */
KELM_API void expvars_imagefree(unsigned short *image);

#endif
