/*
 * Checks the bn* routines on multi-word unsigned integers, from word-level carries up to modular
 * exponentiation and prime search. Numbers pass as arrays of 32-bit words, least significant word
 * first, with an explicit word count. The vector-driven tests turn hexadecimal text into such
 * arrays with Words, call one routine per row and compare whole arrays, so leading zero words
 * count as part of a result. The Montgomery tests build on one another: bnMontInverse and bnMontR2
 * derive two values from the modulus, and these must exist before bnMontMul or bnModExp can use
 * them. Other tests pin down return codes, refusals and calls whose output overwrites an operand.
 */
#include "source/crypto/BigNumber.h"

#include "tests/crypto/CryptoTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Every expected value below was computed with Python's integers by tests/crypto/vectors.py
// (numbers written most significant digit first, eight digits per word).

using crypto_test::NumberBytes;
using crypto_test::Words;

namespace {

// The bn* routines take word counts as int while size() yields size_t, so the cast sits here once.
// An empty vector gives 0, which the comparison and modulus tests use as an input of its own.
int Length(const std::vector<DWORD>& words) {
    return static_cast<int>(words.size());
}

// Shared by the product and the reduction tables. For a product, expected has as many words as a
// and b together; for a reduction, b is the modulus and expected is padded with zeros to the width
// of b.
struct BinaryVector {
    const char* a;
    const char* b;
    const char* expected;
};

// The last row is the carry stress case: (2^512 - 1)^2 = 2^1024 - 2^513 + 1, so the upper half
// reads ff...fe and the lower half 00...01. A carry dropped anywhere in the word-by-word sum would
// disturb that pattern.
const BinaryVector kProducts[] = {
    {"5f704521347ea9852d4bc004e2c2434f9e846caeaf91cb58280faf498a85dfc4514c3cf482daa89b86ff7d3fb5ee0"
     "fc79805366cdc6a2bc3585294f496fc4d0b",
     "632be8d7d73f7ed0cbc630e52f94a11082d6084cf335338953ef3e971c3ecd20ff59a0cc9bfba5a4fb29aae38f6f1"
     "c7d7fc63fe374f08b7e2809de9779822598",
     "24f8c965aa0fe941d95caf1daec0154048a438ad9668486e5e421a9acaf6a13378785550074e106487922b9fc688d"
     "1fd3d425de8d8b7c799c9763e260e0527546f354e86a0a3edf9fe12ac3c1d85416c071375d83b6971b8c7b6df9e16"
     "0f49ccd09b66c0e35a81198c8857309fe796900d1865a573b4b09de725b3126f865588"},
    {"bc58d422c6f2fd42395ba70c7c78aaa73b32064a1e53511396f767f35c554a3ce67e1529f4be48614efb2367bec43"
     "d2dd1b7d53075088a643b130b4e4664b45f",
     "1b89b32ab3377cbf909b0ad4f1319397fab1b6d06c9ca1fc0162659ad5205558fe33e329da29b8de0564d3e9b2421"
     "3b518326b5678bfbe77fc025461e01bb9c6",
     "1442adbab85a26c1eb70045133372fca91f2b46bdb2146f9053c66e01e6bae68911f4b95d271204747a750b9524b7"
     "3cbd2b4e8933c7441f86b23bb37d27c83ba6404f1f3707d4b6476b6587f74d0dd78fdbcb60a2ed523487501959b6a"
     "1555c7a79d888599a6d6de414c87fa2ec368636cc1a1ea54445d5ec6d55dda5e41287a"},
    {"a706d62f9032b8bde34943a3511d15f884732dcf9e9fc4da45adc2cd151e9c3276d40e6c145c62fb8e18504a51a5f"
     "9c171c9728f664a956ef73e6120319712ae",
     "daca2368dcd453fbb2f332a2131daa2014a60d2b8888e95f2842eb4b023da1adc9fb5694e7e1fa19758b50285c3f4"
     "130ac6cd5cb99e2908c8a58307ed44b7711",
     "8ebfb4e3dc76e5e6ac74993a42324b4bab87f16734d61b78591cfe24f5fe97fbbd304ab7bafdce0591c491e8c21bb"
     "4494116f1fc59545f8d02979b052e39e1f5cd5297d0f4d4ec317f08a5cce97583e6f1576a883caeb6405094cf7f1e"
     "c8f9e5357793bd8cac56a8af718efde1b9e8271f0dd974d81f034e7b75de8f15b11f8e"},
    {"fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "fffffffffffffffffffffffffffffffffff",
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "fffffffffffffffffffffffffffffffffff",
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffe0000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000001"},
};

TEST(BigNumber, MultiplicationMatchesPython) {
    for (const BinaryVector& vector : kProducts) {
        std::vector<DWORD> a = Words(vector.a), b = Words(vector.b);
        // The output needs room for both lengths, here 16 + 16 = 32 words. It starts with a
        // nonzero filler, so a routine that skipped a word, or added to the old contents instead
        // of setting them, would fail the comparison.
        std::vector<DWORD> product(a.size() + b.size(), 0xDEADBEEF);
        bnMul(a.data(), Length(a), b.data(), Length(b), product.data());
        EXPECT_EQ(product, Words(vector.expected));
    }
}

// a (32 words) mod m (16 words): moduli with 0, 1, 40 and 200 leading zero bits, a remainder
// one below the modulus, and a division whose quotient estimate must be corrected by adding
// the divisor back.
const BinaryVector kReductions[] = {
    {"f0df4dc1f254ba68fd06dffea2707d7e3f5b49da8aad5f3c7caba9dba9ec8241039480a6461ca7fbe42f965a46bea"
     "fc3b87df9e02375718e986fd29860ad0ec707b7e46c678eb9b74c3f9de678e79c800f50c6de329d156f6a4fed680d"
     "d41592b4be49b5118771169a7541dda7cf409e068b5148a2461d9409969621d6b9060b",
     "932215ae352761b1617f1e0684581c98f6d9205ff55471834c7f7eb75ed6b556cf7f43ebcda745b92b3a56eb0b04f"
     "95b17123027b84ec5f81b2b7914687a0748",
     "2e38ef7754de0592fbfc502d7f754dc607b6604f33ec65d63d55d2e22310e1f93f17a30690b8ac7a4e9b723b36eb4"
     "78430a6d722b54e4211002ad280e9a6376b"},
    {"6e1c314ad05fff83a2bba349965ea9777d2ad98710129f2ce0193a009ae335775e7fb7429c6a3795bde3932fa2710"
     "c9cc0f0653ea7069138a26bc54c24798278c2dc40100763805c6d994de022ab5a684edf8bd39ce2fd5d56a823469d"
     "fa817371d0cf84976d21c8b7b18863a6a95bfd3f351e4e2d0592108289881b5e09c872",
     "c6489856334d130ff7a82324b5aa7f5caa97c38eb6751133f9074583fb7e96395fa4b075891270af7b689fdae2398"
     "cb6ce4b968272ae7e5ef5b5c8f8128269f4",
     "6f35fc008fe5838f4d51e62b43ffb2295945380104b030d072fae24d4a447408b82b502553361227476679253eed9"
     "32a64a9e606fdf292a096bbc70d18ef1cfa"},
    {"1d4c28d730dcbcc3295f8ce5790296f5e1aa20fd61dc258a443009111313d0d283fee69ad41cc21200bd62e7cf58b"
     "79e718439c5569c4310c6eb6f628c08725e89f021a932c8fa0848f4e701b03fbb790a8088ddb9f6c7e22cf806aa56"
     "cb3bede864bf32e650307c971a7820f7289418c8c042b1c491f87f3f07fdd2562f27e4",
     "5a5e9b0c851a9b4684f70412289665647f93a4ce98f28a1f1e1196ba9045ed557e5154a2a221892d808f3ba033430"
     "c729df50305a1147269828317d5a327a26b",
     "59e9f5e1d66d2565a6cb3aee085d68f6b9b0f57bc0f9274d8e03d898c25bea49dd5d339824cbfb3c45e02a595bb50"
     "5c7fe9893f352467d73f71a1ad30322b249"},
    {"4dc8c080755cb8b8af64a7cf8037f40b804988149551a445c44ea2a9f819962e34027ea592418f45d675d4b792d49"
     "dc535aed1cf97c2dd923752b7ca047824ae185c1f906e6c3831a1d80188a85315ecc660c8a5171a74be7a3b76c89a"
     "a2dd9acd016c4fc7bf52f8efe0ba17893a3a04dacac75d4f702fe4c394e8283b7e27c6",
     "0000000000a97edfaed374b86e9437dbd2a6b9318a229abb7ceb264aee764c70d3a85f5dfd898c12740081a3e4db8"
     "5d7ef5515011a8c06fb77f88bf6264a4832",
     "0000000000625cf1516aea1bd6f8005b221edb5e44778a2f5cc8a9ad83aeca042c44657ae9b22dfa7c8a714f2814a"
     "fa1149b298f2b59e7f8d0734a8101cc212e"},
    {"a7ecea9f6a9ba63db54f908460dea33354cc43775ec57db3ab2235d106f63767c7f0d693e7dcf1bcad163b2d7f9d3"
     "921b311a88aff3d1cdd3e3a8c7f9f384a680a4d43274f0165ae24ebd837475a2f239ba1a97b72bbd3163a7bd646e7"
     "86f1b44b4ba40cfa57a48088ca8c822c9a18ac5c9f1183c929606ed795cbf63d427626",
     "00000000000000000000000000000000000000000000000000ef3700a81ef70f24c0f3bea4556a28cf29df66331bc"
     "7af09ffd7bfc9e081f6083f7f7d048de85a",
     "00000000000000000000000000000000000000000000000000e51e4bdfc282da559d4cf2bfa4b0ec153652874de9d"
     "52884e7ac9e9438f57b07fb9c361a1667e0"},
    {"400000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000010000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000",
     "800000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "00000000000000000000000000000000001",
     "800000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "00000000000000000000000000000000000"},
    {"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000007fffffff800000000000000000000000",
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "00000000000800000000000000000000001",
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000007fffffffffffffff00000002"},
};

TEST(BigNumber, ReductionMatchesPython) {
    for (const BinaryVector& vector : kReductions) {
        std::vector<DWORD> a = Words(vector.a), m = Words(vector.b);
        // The remainder is as wide as the modulus, not as its significant part. Rows whose modulus
        // begins with zero words therefore also check that the upper words are overwritten with
        // zeros.
        std::vector<DWORD> remainder(m.size(), 0xDEADBEEF);
        // The result reports whether the division was possible, and a refusal ends the test at
        // once. For a row that can be checked by hand, take the sixth: 2^1022 + 2^512 modulo 2^511
        // + 1. There 2^511 counts as -1, so the sum is 1 - 2 = -1, which is the remainder 2^511.
        ASSERT_TRUE(bnMod(a.data(), Length(a), m.data(), Length(m), remainder.data()));
        EXPECT_EQ(remainder, Words(vector.expected));
    }
}

TEST(BigNumber, ReductionByZeroIsRefused) {
    // The outputs start at 9 so that the zeros expected below can only come from the routine
    // itself. The divisor is two zero words long, so it is its value, not an empty length, that
    // has to be detected.
    std::vector<DWORD> a = {5, 6, 7}, zero = {0, 0}, remainder = {9, 9};
    EXPECT_FALSE(bnMod(a.data(), 3, zero.data(), 2, remainder.data()));
    EXPECT_EQ(remainder, (std::vector<DWORD>{0, 0}));
    std::vector<DWORD> quotient = {9, 9, 9};
    // The word routines have no separate failure result: they return the remainder, and 0 is also
    // what an exact division gives. A caller that must tell the two apart has to test the divisor
    // before the call.
    EXPECT_EQ(bnDivWord(a.data(), 3, 0, quotient.data()), 0u);
    EXPECT_EQ(quotient, (std::vector<DWORD>{0, 0, 0}));
    EXPECT_EQ(bnModWord(a.data(), 3, 0), 0u);
}

// The quotient keeps the word count of the dividend, leading zeros included. In the second row the
// top word 0x281becbd divided by 0x10001 gives 0x0000281b, and 0xc4a2 is carried down into the
// next word.
struct DivisionVector {
    const char* a;
    DWORD divisor;
    const char* quotient;
    DWORD remainder;
};

// The last row uses the largest one-word divisor. Its top word 0xeb27e9ec is smaller than the
// divisor, so the first quotient word is 0 and the whole word becomes the running remainder. Each
// step then divides a value of up to 64 bits, which would be cut short in 32-bit arithmetic.
const DivisionVector kDivisions[] = {
    {"bcd4fbc645845e843d99390fc7a6a94614bf97db46bdb74604aa39690db4c1fe5d9087a4515154cabbedc9e60b13d"
     "0e97af44155926dab7472a92eb66d2d8393",
     0x3u,
     "3ef1a942172c1f8169ddbdafed378dc206ea87f3c23f3d1756e3687859e6eb54c9dad7e170707198e94f434cae5bf"
     "04dd3a6c071db79e3d17b8dba3ccf0f2bdb",
     0x2u},
    {"281becbdcf50441bf278b7759fc7407fab3bf3a9e9fcf26cf3617ef42017bd39c10dd0373bbbe29158707a0ff742e"
     "c4c9ba7fe1b4a7140204c1668b401ddc1c2",
     0x10001u,
     "0000281bc4a20aae396db90afe6aa15c9f230c18e791026bf00103607b93a48418b5a85827df13dcceb489bbf0540"
     "6eee55db64a47d102a03d800e965a1da7c0",
     0x1A02u},
    {"eb27e9ec9df705e8d33413b07f297bcabcbc39a90db4e7b01122e851005ce4a8934fe170200101e867bd154d3c2f0"
     "f7ceaa7fa1d98646193f2ceaab77032494a",
     0xFFFFFFFFu,
     "00000000eb27e9ed891eefd65c530386db7c7f519838b8faa5eda0aab71088fbb76d6da44abd4f146abe50fcd27b6"
     "64a0eaa75c6f9526fe491b6d17884857c2f",
     0xF4B7C579u},
};

TEST(BigNumber, DivisionByAWordMatchesPython) {
    for (const DivisionVector& vector : kDivisions) {
        std::vector<DWORD> a = Words(vector.a);
        // This must run before the division below, which replaces a with its quotient. Both calls
        // have to agree on the remainder.
        EXPECT_EQ(bnModWord(a.data(), Length(a), vector.divisor), vector.remainder);
        // Dividend and quotient are the same array, which works when going from the top word down,
        // since each word is read before its quotient word is stored.
        EXPECT_EQ(bnDivWord(a.data(), Length(a), vector.divisor, a.data()), vector.remainder);
        EXPECT_EQ(a, Words(vector.quotient));
    }
}

// In each row both factors are below the modulus, and the modulus is odd with its top bit set.
// Expected is the product still carrying the factor R^-1, so it is not simply a * b mod m.
struct MontgomeryVector {
    const char* a;
    const char* b;
    const char* modulus;
    const char* expected;
};

// a * b * R^-1 mod m with R = 2^512.
const MontgomeryVector kMontgomeryProducts[] = {
    {"1c2b8df4258146674437b8ff8a354c12ed1aa4f0e9845533f844cc4b09f8e2b835dc543becf189967584923884ece"
     "8ae6a88a59f62790c0e8fce38b971bf811a",
     "ad4bd594f24c0d8ceece7fea58a1e2bbce2aebdedaf9b60d29cd282644da01aef4ea5d0893c89b53cea8e69304b4a"
     "ff88b615f200775c44d2b427a8540ac74ec",
     "c720cf75b8f34885c754bce6a1425d049b747130205ff0aef37c42534e8bc8a8712971d3af5a47f35224032d24c81"
     "a6c415ee9b2ca55bd11417fd448ca9487db",
     "179e44c66f44f7be9dc406fd713a9e673f10a024357a2b4c93a13f2a5fee5cc3784cbd10ad814f54d90e2d86212f2"
     "4fb6df4694b27a46995429fec95b340afec"},
    {"5798e33da159b4efec297267618013e924806dcc51be150d45d60fa118bf257282c3cd13c2f1b8984d48dd91219a0"
     "c60258418bc763c4c8e19d0d4fc2d907a3f",
     "0f73d4330675a3515f490e2b0ed8b298ee7f4285c21cd19f16f4fdbcd97c8a1805533687fcda533145573d48ab9f7"
     "75ea198fd30a2e9091be6d809db5dd83401",
     "a0775a8691a99d06603fa63a4051daf7c1f84362f95c026e13b5de6b4af1294e5bd60665dcaf9b5342b67e470baff"
     "73d5958e6a0aaa55f0247af264b5a00c359",
     "5f088724d797858e2aeb3c9e490249bec8bad2f39f5379e5016e5994f6f80389bb7cd03d7e004f4df1fdd80cdcbdf"
     "47dee3faa55162e71a178e11440ab84536b"},
    {"bf190e6d3d9088f84058eb7c9b62bdded970ca47777c6da83ab3bcf3d4bb9002a59e66839c28fc7d4fb9065e522c8"
     "1893e7b388bbf0564ea80f46f3e549f41f9",
     "031cef4ddaeb836e7c5422a2c3b473716b8ccfc478f37ac07a53b0dd4ff54bf1e7d9aeca0966a4c5ff0a9182205c2"
     "a5d25da04107085f588367dec6077a850a8",
     "ec2b973ab5fb3ed420e1ef5d6982ed7a3302b9b487fdf72e833a897a83dee9520e066f515f0ca07957f6c5c3281a6"
     "2e2140ea98f6606239af37d6448f47fd825",
     "1d9cd81c2aa0abdc1c3c92f142e6873d5a403fd32971afd08071cea308b57a696cb6a36b6eae993ea60da00636bd5"
     "2bef17a48991f054aad5265bf3d9d57a0c5"},
};

TEST(BigNumber, MontgomeryProductMatchesPython) {
    for (const MontgomeryVector& vector : kMontgomeryProducts) {
        std::vector<DWORD> a = Words(vector.a), b = Words(vector.b), m = Words(vector.modulus);
        DWORD constant = bnMontInverse(m[0]);
        // DWORD arithmetic wraps at 2^32, so a product of 0xFFFFFFFF means -1: the constant is the
        // negated inverse of the lowest modulus word. That is what lets Montgomery reduction add a
        // multiple of the modulus that clears the lowest word, after which a whole word can be
        // dropped without loss.
        EXPECT_EQ(constant * m[0], 0xFFFFFFFFu);
        std::vector<DWORD> result(m.size());
        bnMontMul(a.data(), b.data(), m.data(), Length(m), result.data(), constant);
        EXPECT_EQ(result, Words(vector.expected));
        // The result may be one of the operands.
        bnMontMul(a.data(), b.data(), m.data(), Length(m), a.data(), constant);
        // The aliased call comes second because it destroys a. It would go wrong if the routine
        // stored result words while it still had to read a, for instance without a temporary
        // buffer.
        EXPECT_EQ(a, Words(vector.expected));
    }
}

TEST(BigNumber, MontgomeryInverseOfEveryOddWordKind) {
    // Only odd words have an inverse modulo 2^32, so the list holds nothing even. Simple cases to
    // follow: 1 must give 0xFFFFFFFF, 0xFFFFFFFF must give 1, and 3 must give 0x55555555, since 3
    // * 0x55555555 = 0xFFFFFFFF.
    for (DWORD word : {1u, 3u, 0xFFFFFFFFu, 0x80000001u, 0x12345679u}) {
        EXPECT_EQ(bnMontInverse(word) * word, 0xFFFFFFFFu) << word;
    }
}

// Expected is R^2 mod modulus. One Montgomery product with it brings a number into Montgomery
// form, because x * R^2 * R^-1 = x * R.
struct SquareVector {
    int words;
    const char* modulus;
    const char* expected;
};

const SquareVector kSquares[] = {
    {8, "a3def76c7a42f0133758aa15ee0168197bdace76c0ce393fc3cc5e6e8512e6d1",
     "84da61055aed22a33f122f77c3cd99eeef908825916f88a11f642efd9a4a7d19"},
    {16,
     "e19a60bc5e9a509d3123b707f47c3bd570449a77170ab670ff5a6a572a0fa56bb1fa8bb2061eb0b0c95fcbb6557b6"
     "fd70791dae849f99a94ed0a3ef900c3a41d",
     "87db47be706b6449b9dab66062aecd8d4f1a616f141a62d36433b4aa99f27efb1ad2666ed01a2a98043ab5b205049"
     "51501ccd6cde3c9c28db76a69324211f0b6"},
};

TEST(BigNumber, MontgomerySquareOfRMatchesPython) {
    for (const SquareVector& vector : kSquares) {
        std::vector<DWORD> m = Words(vector.modulus);
        // The count in the row is what bnMontR2 receives, while both arrays are sized from the
        // text. Were the two to differ, the call could run past the arrays, so a mismatch stops
        // the test before it.
        ASSERT_EQ(Length(m), vector.words);
        std::vector<DWORD> r2(m.size());
        bnMontR2(vector.words, m.data(), r2.data());
        EXPECT_EQ(r2, Words(vector.expected));
    }
}

// Base, modulus and expected share one width, whereas the exponent has a length of its own in the
// call. Its leading zero words must not change the result.
struct PowerVector {
    const char* base;
    const char* exponent;
    const char* modulus;
    const char* expected;
};

// Exponents of 512, 17, 2 and 300 bits (written over 16 words, with leading zero words).
const PowerVector kPowers[] = {
    {"1c45e4fbc8dc050f3ea8f74adc11a26a6a38d816e50858cf90b1cc0faa70515cee196edb145ad4d41b18794a4118e"
     "bfc7b166af2e49fd9f938db5d6154c8dff6",
     "fb26f936f38b6d899ee8def083068936576e64c11de054f6823a356106edcbcb6c471e3a92f89837c942088309ecb"
     "2a9d73e58932bbb6423aa0c2b2cf4105d30",
     "d00e7a458e100d2f39bb487920547d7664dd21493106e8d28c8f72e4567542d97ee7d0e8fec4b151674b15973d836"
     "f7f2f5fbed5d4a77a1c95a65ff674d1d707",
     "486517b1b8ceee5bdbd60bd631708d112a8ce5b9f20b3585d472dbeeff1d211f2e087f817903d196662bec267c682"
     "e08ce9793c9da64e812fd4da693388dde72"},
    {"b18337d68ecf8f6ab50d8a4d25e86ecc37107121c5f537d57d69304e863a5b3a7a8653f0b086ba31aa278a3fb706e"
     "b6a686308a07876b7c11a6c7ad58f91363e",
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000001199e",
     "a3d429ecb72e7494abfa3f64acfc61ad575dc0aa8a2276d6c83c97d5d21948cd1a714bddb9e6b53d1e7f71bf59dad"
     "002e690aa6ab809105604c86eef57411ab7",
     "416d779716d66d565ce044e1dae58e9c259ca31a6936e24c12033a4d8cc8f07ff116126d948416a81d995735665ed"
     "8a8c969fad168344622124927022eab3e16"},
    {"520d48d61c7b75621e46256ab1cd49e8ee70cdc86c1ab64ebd4445a9c7d06a4660f0e88514989788a0d3deff30f18"
     "2aa1f3270b331b82e80f5978fd6d46982b0",
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "00000000000000000000000000000000002",
     "d16ac4a9e0dd3e3ad93f4f941979ddf202c4deaf8fde9d598829662bdf7ff188f6227c95223a40329d75040d7b6c3"
     "71f8c3dde320cafdf3b959bf733cc6146b3",
     "887f011b3d7fc0e1a75483128ff441502c50bbf89dd2785b28034c852d0271d8cf5cb0e35f8ed37220766ab3a997b"
     "2c3e5d5559956d0e2c2755f4f13c7c1dafb"},
    {"626ab55d1fd0a501b9869cd26be7ae532cf3cbeab43b6bae26829afc3b866d1e090a1b33e83b39a29336607c13190"
     "b85abdf32d972c25cc10efa0e9b8ad3fa35",
     "00000000000000000000000000000000000000000000000000000fc8f629771646b8bb5e30471603b2a411b1f18b0"
     "9afcbde58e2dc7a8f7b59479d0b9288306b",
     "a52d3977ab6c48d08ff35243951a09bfe3ba2d45db56018e6e1f998557235cd100fa8bc74a0dbf28220231c141afb"
     "9bb00301471c0e63a20cb819685eba2e561",
     "3421f12d0cb154c09334e8e59cd6870637814d7b514722a0d19d17166760953fce16f0786f0a2312da9a1ca3ef75e"
     "e0205a0cfe6e99c666d30d09d8865d22664"},
};

TEST(BigNumber, ModularExponentiationMatchesPython) {
    for (const PowerVector& vector : kPowers) {
        std::vector<DWORD> base = Words(vector.base), exponent = Words(vector.exponent);
        std::vector<DWORD> m = Words(vector.modulus), r2(m.size()), result(m.size());
        // The constant and r2 depend on the modulus alone and must come from the same modulus that
        // bnModExp gets. The base is passed in ordinary form, and the expected power is in
        // ordinary form too, so the conversions both ways happen inside the call.
        DWORD constant = bnMontInverse(m[0]);
        bnMontR2(Length(m), m.data(), r2.data());
        bnModExp(base.data(), m.data(), r2.data(), Length(m), exponent.data(), Length(exponent),
                 result.data(), constant);
        EXPECT_EQ(result, Words(vector.expected));
    }
}

// With no bit set in the exponent there is nothing to multiply, so the start value itself has to
// come out right. If it were left in Montgomery form, the result would be R mod m, here 2^512 - m
// because the top bit of m is set, instead of 1.
TEST(BigNumber, ZeroExponentGivesOne) {
    std::vector<DWORD> m = Words(kPowers[0].modulus), base = Words(kPowers[0].base);
    std::vector<DWORD> r2(m.size()), result(m.size()), zero(m.size(), 0);
    bnMontR2(Length(m), m.data(), r2.data());
    bnModExp(base.data(), m.data(), r2.data(), Length(m), zero.data(), Length(zero), result.data(),
             bnMontInverse(m[0]));
    std::vector<DWORD> one(m.size(), 0);
    // The least significant word comes first, so the number one has its 1 at index 0.
    one[0] = 1;
    EXPECT_EQ(result, one);
}

struct WordPowerVector {
    DWORD base;
    DWORD modulus;
    DWORD expected;
};

// t^(e - 2) mod e, the inverse of t modulo the prime e; 65536 squared overflows 32 bits.
const WordPowerVector kWordInverses[] = {
    {65536u, 65537u, 65536u},
    {65535u, 65537u, 32768u},
    {40000u, 65537u, 10694u},
    {2u, 3u, 2u},
    {1u, 3u, 1u},
};

// The rows can be checked by multiplying back. 65535 is -2 modulo 65537, and -2 * 32768 = -65536 =
// 1; 40000 * 10694 = 427760000 = 6527 * 65537 + 1. 65536 is -1 and so its own inverse, but its
// square is 2^32, so the intermediate products need a 64-bit type.
TEST(BigNumber, WordInverseNeedsNoMoreThan64Bits) {
    for (const WordPowerVector& vector : kWordInverses) {
        // By Fermat's little theorem t^(e - 2) * t = 1 for a prime e and a t that e does not
        // divide. For the modulus 3 the exponent is 1, so the base comes back unchanged.
        EXPECT_EQ(bnPowModWord(vector.base, vector.modulus - 2, vector.modulus), vector.expected)
            << vector.base;
    }
}

TEST(BigNumber, ComparisonIgnoresLeadingZeroWords) {
    struct Case {
        std::vector<DWORD> a;
        std::vector<DWORD> b;
        int expected;
    };
    // The codes are 1 for a greater, 2 for equal, 3 for a smaller and -1 when either length is 0.
    // They are not a negative, zero or positive ordering, so callers must compare with the exact
    // code. {0, 1} is 2^32 and beats 0xFFFFFFFF by one; {0, 0} equals {0}, because a zero value
    // differs from having no words.
    const Case cases[] = {
        {{5, 0, 0}, {5}, 2},
        {{0, 1}, {0xFFFFFFFF}, 1},
        {{0xFFFFFFFF}, {0, 1, 0}, 3},
        {{1, 2, 3}, {2, 2, 3}, 3},
        {{0, 0}, {0}, 2},
        {{}, {1}, -1},
        {{1}, {}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bnCompare(c.a.data(), Length(c.a), c.b.data(), Length(c.b)), c.expected);
    }
}

TEST(BigNumber, AdditionAndSubtractionCarryAcrossTheLongerLength) {
    std::vector<DWORD> a = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, b = {1}, sum(3);
    // 2^96 - 1 plus 1 is 2^96: three zero words and a carry out of 1. The carry has to travel on
    // through the two words for which b has no counterpart.
    EXPECT_EQ(bnAdd(a.data(), 3, b.data(), 1, sum.data()), 1u);
    EXPECT_EQ(sum, (std::vector<DWORD>{0, 0, 0}));
    std::vector<DWORD> difference(3);
    // Here the shorter number comes first: 1 - (2^96 - 1) = 2 - 2^96. The array holds the 2, and
    // the returned borrow stands for the missing 2^96. The output needs the longer of the two
    // lengths.
    EXPECT_EQ(bnSub(b.data(), 1, a.data(), 3, difference.data()), 1u);
    EXPECT_EQ(difference, (std::vector<DWORD>{2, 0, 0}));
    // The result replaces the minuend. Nothing is borrowed beyond the lowest word, so the return
    // value is 0.
    EXPECT_EQ(bnSub(a.data(), 3, b.data(), 1, a.data()), 0u);
    EXPECT_EQ(a, (std::vector<DWORD>{0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF}));
}

TEST(BigNumber, WordMultiplyAddAndSubtractReturnTheTopWord) {
    std::vector<DWORD> a = {0xFFFFFFFF, 0xFFFFFFFF}, b = {1, 2}, result(2);
    // b + (2^32 - 1) * a + 5 = 2^96 - 2^64 + 2^32 + 7.
    DWORD carry = bnMulAddWord(0xFFFFFFFF, a.data(), 2, b.data(), 5, result.data());
    // The part above the two result words is 2^96 - 2^64 = 0xFFFFFFFF * 2^64, so the returned
    // carry is a full word and not merely 0 or 1. The rest, 2^32 + 7, is stored as {7, 1}.
    EXPECT_EQ(carry, 0xFFFFFFFFu);
    EXPECT_EQ(result, (std::vector<DWORD>{7, 1}));
    // The array is minuend and output at once, as in long division, where a multiple of the
    // divisor is taken off in place. The borrow is again a whole word, to be subtracted from the
    // next higher one.
    DWORD borrow = bnMulSubWord(0xFFFFFFFF, a.data(), 2, result.data(), result.data());
    // 2^32 + 7 - (2^32 - 1) * a = 2^33 + 6 - (2^32 - 1) * 2^64.
    EXPECT_EQ(borrow, 0xFFFFFFFFu);
    EXPECT_EQ(result, (std::vector<DWORD>{6, 2}));
}

TEST(BigNumber, ShiftsMoveBitsAcrossWords) {
    std::vector<DWORD> a = {0x80000001, 0xC0000000, 0x12345678};
    // With a length of 2 the left shift still writes a third word: the three bits pushed out of
    // 0xC0000000 are 110, and 6 replaces 0x12345678. The buffer must therefore have one word more
    // than the length passed.
    bnShiftLeft(a.data(), 2, 3);
    EXPECT_EQ(a, (std::vector<DWORD>{0x00000008, 0x00000004, 0x00000006}));
    // The right shift is given all three words, so the 6 moves back down as the top bits
    // 0xC0000000 of the middle word and the third word ends as 0.
    bnShiftRight(a.data(), 3, 3);
    EXPECT_EQ(a, (std::vector<DWORD>{0x80000001, 0xC0000000, 0x00000000}));
    std::vector<DWORD> unchanged = {1, 2, 3};
    // A shift by 0 is a case of its own, since fetching bits from the neighbouring word would take
    // a shift by 32, which C++ leaves undefined for a DWORD. The 3 also shows that no overflow
    // word is written then.
    bnShiftLeft(unchanged.data(), 2, 0);
    bnShiftRight(unchanged.data(), 3, 0);
    EXPECT_EQ(unchanged, (std::vector<DWORD>{1, 2, 3}));
}

TEST(BigNumber, BytesAreSixteenWordsLeastSignificantFirst) {
    const std::string number = "67b93c89d6a0899e32186c79333cedd0a2b65649efef78e638ec0c249a754fdfba4"
                               "ba9d3a793a5e944e5619bb93ceff6641d7bead737648cf28e33d822c4f17d";
    const std::string littleEndian =
        "7df1c422d8338ef28c6437d7ea7b1d64f6ef3cb99b61e544e9a593a7d3a94bbadf4f759a240cec38e678efef49"
        "56b6a2d0ed3c33796c18329e89a0d6893cb967";
    std::vector<BYTE> bytes = crypto_test::Bytes(littleEndian);
    std::vector<DWORD> words(16);
    // The count is in words, so 16 reads 64 bytes. The first four, 7d f1 c4 22, become the lowest
    // word 0x22c4f17d, matching the last eight digits of the number.
    bnFromBytes(bytes.data(), 16, words.data());
    EXPECT_EQ(words, Words(number));
    std::vector<BYTE> back(64);
    bnToBytes(words.data(), 16, back.data());
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(back, NumberBytes(number));
}

struct PrimalityVector {
    const char* number;
    int expected;
};

// Two primes, an odd composite just above one of them, and a product of two 128-bit primes.
const PrimalityVector kPrimality[] = {
    {"e664d5436d697b3fa8a028af5b99d66b7f1e422f25315fb8919be9b985517807", 1},
    {"d37f79e63887d925668b600ec737c16c42ef02d0de4b456a38838291d0375d51", 1},
    {"e664d5436d697b3fa8a028af5b99d66b7f1e422f25315fb8919be9b985517809", 0},
    {"9a4b5ce892898814014dcc57de3c4795d1303503afe6540b7a45b87bb8dd6c5b", 0},
};

TEST(BigNumber, FermatTestMatchesPython) {
    for (const PrimalityVector& vector : kPrimality) {
        std::vector<DWORD> n = Words(vector.number);
        // A result of 1 means probably prime and 0 composite. The product of two 128-bit primes
        // has no small factor, so trial division by small numbers could not expose it; the modular
        // powers have to.
        EXPECT_EQ(bnIsProbablePrime(n.data(), Length(n), 10), vector.expected) << vector.number;
    }
}

// An exponent of 0 sets no condition. Any other value rules out primes that are 1 modulo it,
// because the exponent would then divide the prime minus one and have no inverse modulo that
// number.
struct SearchVector {
    const char* start;
    DWORD exponent;
    const char* expected;
};

// From a random odd start without condition; from a prime that is 1 modulo 3 (skipped); from
// a prime that is 1 modulo 65537 (skipped); from an even value one below a prime; from a
// prime that is not 1 modulo 65537 (returned).
const SearchVector kSearches[] = {
    {"dc263156834127fcf6f19b314aa643672fc937703486218b96ba60d89ff83297", 0u,
     "dc263156834127fcf6f19b314aa643672fc937703486218b96ba60d89ff8330b"},
    {"f2065be7b089d68533b579e4d755e000b76372d9e5c2a0c3ec829fd6df015593", 3u,
     "f2065be7b089d68533b579e4d755e000b76372d9e5c2a0c3ec829fd6df0155c7"},
    {"00777186731809859d20bbc6178d4b487ac5aaee4bcebfe520d70a8377668f9f", 65537u,
     "00777186731809859d20bbc6178d4b487ac5aaee4bcebfe520d70a837766908f"},
    {"e664d5436d697b3fa8a028af5b99d66b7f1e422f25315fb8919be9b985517806", 65537u,
     "e664d5436d697b3fa8a028af5b99d66b7f1e422f25315fb8919be9b985517807"},
    {"d37f79e63887d925668b600ec737c16c42ef02d0de4b456a38838291d0375d51", 65537u,
     "d37f79e63887d925668b600ec737c16c42ef02d0de4b456a38838291d0375d51"},
};

TEST(BigNumber, PrimeSearchMatchesPython) {
    for (const SearchVector& vector : kSearches) {
        SCOPED_TRACE(vector.start);
        std::vector<DWORD> start = Words(vector.start), result(start.size());
        // A return of 1 means a prime was found; otherwise the result is not worth comparing. The
        // search counts the start itself as a candidate, as the last row shows, and an even start
        // moves up to the next odd number, from ...7806 to ...7807.
        ASSERT_EQ(bnFindPrime(start.data(), Length(start), 10, vector.exponent, result.data()), 1);
        EXPECT_EQ(result, Words(vector.expected));
        // Without a condition there is nothing to check, and a remainder modulo 0 would carry no
        // meaning.
        if (vector.exponent != 0) {
            EXPECT_NE(bnModWord(result.data(), Length(result), vector.exponent), 1u);
        }
    }
}

TEST(BigNumber, PrimeRoutinesRefuseMoreThanSixteenWords) {
    // Seventeen words is one more than the limit. The refusal code 2 differs from 0, so a number
    // that is too long is not reported as composite.
    std::vector<DWORD> big(17, 0xFFFFFFFF), result(17);
    EXPECT_EQ(bnIsProbablePrime(big.data(), 17, 10), 2);
    EXPECT_EQ(bnFindPrime(big.data(), 17, 10, 3, result.data()), 2);
    // An exponent of 1 or an even one would exclude every candidate.
    EXPECT_EQ(bnFindPrime(big.data(), 8, 10, 1, result.data()), 2);
    // Only eight of the seventeen words are passed, which is within the limit, so this refusal can
    // only come from the exponent.
    EXPECT_EQ(bnFindPrime(big.data(), 8, 10, 4, result.data()), 2);
}

TEST(BigNumber, FullOddModulusCheck) {
    struct Case {
        std::vector<DWORD> modulus;
        bool full;
    };
    // Full means that the top bit of the highest word is set, odd that bit 0 of the lowest word is
    // set; both must hold. {1, 0, 0x7FFFFFFF} fails on the first, {2, 0, 0x80000000} on the
    // second, and an empty array has no word to test.
    const Case cases[] = {
        {{1, 0, 0x80000000}, true},  {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, true},
        {{2, 0, 0x80000000}, false}, {{1, 0, 0x7FFFFFFF}, false},
        {{0, 0, 0}, false},          {{}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bnIsFullOddModulus(c.modulus.data(), Length(c.modulus)), c.full);
    }
}

} // namespace
