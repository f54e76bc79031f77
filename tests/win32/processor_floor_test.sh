#!/bin/bash
# The processors the Windows program runs on, as README.txt and the manual
# page state them: every instruction of the 32-bit program is one the
# Pentium Pro has (the i686 set: CMOV, FCMOV and FCOMI beyond the
# Pentium's, no MMX nor SSE), and every instruction of the 64-bit one is of
# the first x86-64 processors (SSE2 and no later extension, no CMPXCHG16B,
# no LAHF in 64-bit mode). The C++ runtime, the C runtime's start-up and
# its number formatting are linked in already built for those floors, and
# none of their code asks the processor first (no CPUID), so the floor is
# the whole program's.
#
# The lists are of what is allowed, so an instruction new to the program
# fails here until someone has checked it against the floor. TZCNT is
# allowed: it is REP BSF, which processors before it run as BSF, and the
# compiler emits it only where its operand is never zero, where the two
# agree.
#
# The program read is the zip's: its code is the built .exe's byte for
# byte (checked here), whose symbols tell code from the runtime's lists of
# constructors and destructors, which are addresses in the code section.
#
#   processor_floor_test.sh EXE ZIP OBJDUMP OBJCOPY CMAKE
set -uo pipefail
exe=$1 zip=$2 objdump=$3 objcopy=$4 cmake=$5
build_dir=$PWD
# shellcheck source=SCRIPTDIR/../support/script_test.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/script_test.sh"
scratch_directory processor-floor

(cd "$work" && "$cmake" -E tar xf "$zip") || fail "cannot unpack $zip"
zipped=$work/$(basename "$zip" .zip)/quillaverdin.exe
"$objcopy" -O binary -j .text "$exe" "$work/built.text" &&
  "$objcopy" -O binary -j .text "$zipped" "$work/zipped.text" ||
  fail "cannot take the code out of the programs"
cmp -s "$work/built.text" "$work/zipped.text" ||
  fail "the zip's quillaverdin.exe has other code than $exe"

conditions=(o no b ae e ne be a s ns p np l ge le g)
# Integer instructions of every x86 from the 386 on, with the 486's and
# the Pentium's; lock and rep prefixes are taken off before the look-up.
integer=(adc add and bsf bsr bswap bt btc btr bts call cbw cdq cld cmc cmp
         cmps cmpxchg cmpxchg8b cwd cwde dec div idiv imul inc int3 jmp
         lea leave lods loop mov movs movsx movzx mul neg nop not or pop
         popf push pushf rcl rcr ret rol ror sal sar sbb scas shl shld shr
         shrd stc std stos sub test xadd xchg xor
         "${conditions[@]/#/j}" "${conditions[@]/#/set}")
# The x87's, as the 387 has them.
x87=(f2xm1 fabs fadd faddp fbld fbstp fchs fcom fcomp fcompp fcos fdecstp
     fdiv fdivp fdivr fdivrp ffree fiadd ficom ficomp fidiv fidivr fild
     fimul fincstp fist fistp fisub fisubr fld fld1 fldcw fldenv fldl2e
     fldl2t fldlg2 fldln2 fldpi fldz fmul fmulp fnclex fninit fnop fnsave
     fnstcw fnstenv fnstsw fpatan fprem fprem1 fptan frndint frstor fscale
     fsin fsincos fsqrt fst fstp fsub fsubp fsubr fsubrp ftst fucom fucomp
     fucompp fwait fxam fxch fxtract fyl2x fyl2xp1 fstsw fstcw)
# The Pentium Pro's own.
p6=("${conditions[@]/#/cmov}" fcmovb fcmove fcmovbe fcmovu fcmovnb fcmovne
    fcmovnbe fcmovnu fcomi fcomip fucomi fucomip ud2)
# The first x86-64 processors': 64-bit integer forms, and SSE and SSE2.
x86_64=(cdqe cqo movabs movsxd
        addsd addss subsd subss mulsd mulss divsd divss sqrtsd sqrtss
        minsd minss maxsd maxss comisd comiss ucomisd ucomiss
        cvtsi2sd cvtsi2ss cvtsd2si cvttsd2si cvtss2si cvttss2si cvtsd2ss
        cvtss2sd cvtdq2pd cvtdq2ps cvtpd2ps cvtps2pd cvttps2dq cvtps2dq
        movd movq movsd movss movaps movapd movups movupd movdqa movdqu
        movhps movlps movhpd movlpd movhlps movlhps movmskpd movmskps
        andpd andps andnpd andnps orpd orps xorpd xorps
        pxor por pand pandn paddb paddw paddd paddq psubb psubw psubd psubq
        pcmpeqb pcmpeqw pcmpeqd pcmpgtb pcmpgtw pcmpgtd
        punpcklbw punpcklwd punpckldq punpcklqdq punpckhbw punpckhwd
        punpckhdq punpckhqdq unpcklpd unpckhpd unpcklps unpckhps
        shufps shufpd pshufd pshuflw pshufhw psllw pslld psllq psrlw psrld
        psrlq psraw psrad pslldq psrldq pmuludq pmullw pmulhw pmulhuw
        pmaddwd pminub pmaxub pminsw pmaxsw pmovmskb
        lfence mfence sfence ldmxcsr stmxcsr fxsave fxrstor)

case $("$objdump" -f "$exe" | sed -n 's/^architecture: \([^,]*\),.*/\1/p') in
  i386) floor="the Pentium Pro"; allowed=("${integer[@]}" "${x87[@]}" "${p6[@]}") ;;
  i386:x86-64) floor="the first x86-64 processors"
    allowed=("${integer[@]}" "${x87[@]}" "${p6[@]}" "${x86_64[@]}") ;;
  *) fail "$exe: no x86 Windows program"; finish "" ;;
esac
allowed+=(tzcnt)

# "mnemonic address" for every instruction outside the runtime's lists,
# prefixes taken off (rep stos is stos, lock cmpxchg cmpxchg).
used=$("$objdump" -d -M intel --no-show-raw-insn "$exe" | awk '
  /^[0-9a-f]+ <.*>:$/ {
    name = substr($2, 2, length($2) - 3)
    data = name ~ /^(__CTOR_LIST__|__DTOR_LIST__|\.ctors.*|\.dtors.*)$/
    next
  }
  !data && /^ +[0-9a-f]+:\t/ {
    split($0, field, "\t"); n = split(field[2], word, " ")
    for (i = 1; i < n && word[i] ~ /^(lock|rep|repz|repnz|repe|repne|cs|ds|es|ss|fs|gs|data16|addr32|notrack|bnd|rex(\.[WRXB]+)?)$/; i++) {}
    print word[i], field[1]
  }')
[[ -n $used ]] || fail "no instructions read from $exe"
declare -A known
for mnemonic in "${allowed[@]}"; do known[$mnemonic]=1; done
beyond=$(while read -r mnemonic address; do
  [[ -n ${known[$mnemonic]:-} ]] || echo "$mnemonic at $address"
done <<<"$used" | sort -u -k1,1)
[[ -z $beyond ]] || fail "instructions $floor lacks (the first of each):"$'\n'"$beyond"

finish "$(basename "$exe") from $(basename "$zip"): $(wc -l <<<"$used") instructions of $(cut -d' ' -f1 <<<"$used" | sort -u | wc -l) kinds, none that $floor lacks"
