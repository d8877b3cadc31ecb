// The Ed25519 check of updates: RFC 8032's vectors, a key and signature made by the
// openssl tool, and the key texts a build may carry.

#include "support/ToolRun.h"
#include "updates/UpdateSignature.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// RFC 8032, section 7.1: TEST 1, 2, 3 and 1024 (a 1023-byte message).
const char *const test1024Message =
    "08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98fa6e264bf09efe12ee50f8f54e9f77b1"
    "e355f6c50544e23fb1433ddf73be84d879de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37c93a1b270b20329d"
    "658675fc6ea534e0810a4432826bf58c941efb65d57a338bbd2e26640f89ffbc1a858efcb8550ee3a5e1998bd177e93a"
    "7363c344fe6b199ee5d02e82d522c4feba15452f80288a821a579116ec6dad2b3b310da903401aa62100ab5d1a36553e"
    "06203b33890cc9b832f79ef80560ccb9a39ce767967ed628c6ad573cb116dbefefd75499da96bd68a8a97b928a8bbc10"
    "3b6621fcde2beca1231d206be6cd9ec7aff6f6c94fcd7204ed3455c68c83f4a41da4af2b74ef5c53f1d8ac70bdcb7ed1"
    "85ce81bd84359d44254d95629e9855a94a7c1958d1f8ada5d0532ed8a5aa3fb2d17ba70eb6248e594e1a2297acbbb39d"
    "502f1a8c6eb6f1ce22b3de1a1f40cc24554119a831a9aad6079cad88425de6bde1a9187ebb6092cf67bf2b13fd65f270"
    "88d78b7e883c8759d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc2732e69485bbc9c90bfbd62481d9089b"
    "eccf80cfe2df16a2cf65bd92dd597b0707e0917af48bbb75fed413d238f5555a7a569d80c3414a8d0859dc65a46128ba"
    "b27af87a71314f318c782b23ebfe808b82b0ce26401d2e22f04d83d1255dc51addd3b75a2b1ae0784504df543af8969b"
    "e3ea7082ff7fc9888c144da2af58429ec96031dbcad3dad9af0dcbaaaf268cb8fcffead94f3c7ca495e056a9b47acdb7"
    "51fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301651339e22904cc8c42f58c30c04aafdb038dda0847dd988d"
    "cda6f3bfd15c4b4c4525004aa06eeff8ca61783aacec57fb3d1f92b0fe2fd1a85f6724517b65e614ad6808d6f6ee34df"
    "f7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08d78ff4ef5d63653a65040cf9bfd4aca7"
    "984a74d37145986780fc0b16ac451649de6188a7dbdf191f64b5fc5e2ab47b57f7f7276cd419c17a3ca8e1b939ae49e4"
    "88acba6b965610b5480109c8b17b80e1b7b750dfc7598d5d5011fd2dcc5600a32ef5b52a1ecc820e308aa342721aac09"
    "43bf6686b64b2579376504ccc493d97e6aed3fb0f9cd71a43dd497f01f17c0e2cb3797aa2a2f256656168e6c496afc5f"
    "b93246f6b1116398a346f1a641f3b041e989f7914f90cc2c7fff357876e506b50d334ba77c225bc307ba537152f3f161"
    "0e4eafe595f6d9d90d11faa933a15ef1369546868a7f3a45a96768d40fd9d03412c091c6315cf4fde7cb68606937380d"
    "b2eaaa707b4c4185c32eddcdd306705e4dc1ffc872eeee475a64dfac86aba41c0618983f8741c5ef68d3a101e8a3b8ca"
    "c60c905c15fc910840b94c00a0b9d0";

TEST(UpdateSignature, RfcVectorsVerifyAndAnyChangeIsRefused)
{
    struct Vector
    {
        const char *name;
        QByteArray publicKey;
        QByteArray message;
        QByteArray signature;
    };
    const Vector vectors[] = {
        {"TEST 1", hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), QByteArray(),
         hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46b"
             "d25bf5f0595bbe24655141438e7a100b")},
        {"TEST 2", hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"), hex("72"),
         hex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c"
             "387b2eaeb4302aeeb00d291612bb0c00")},
        {"TEST 3", hex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"), hex("af82"),
         hex("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc659"
             "4a7c15e9716ed28dc027beceea1ec40a")},
        {"TEST 1024", hex("278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e"), hex(test1024Message),
         hex("0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350aa5371b1508f9f4528ecea23c436d94b"
             "5e8fcd4f681e30a6ac00a9704a188a03")},
    };
    QTemporaryDir folder;
    for (const Vector &v : vectors) {
        SCOPED_TRACE(v.name);
        ASSERT_EQ(v.publicKey.size(), 32);
        ASSERT_EQ(v.signature.size(), 64);
        EXPECT_TRUE(UpdateSignature::verify(v.message, v.signature, v.publicKey));
        // The same through the file path, the way updates are checked.
        const QString path = folder.filePath(QString::fromLatin1(v.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(v.message);
        file.close();
        EXPECT_TRUE(UpdateSignature::verifyFile(path, v.signature, v.publicKey));

        QByteArray badSignature = v.signature;
        badSignature[10] = char(badSignature[10] ^ 0x01);
        EXPECT_FALSE(UpdateSignature::verify(v.message, badSignature, v.publicKey));
        EXPECT_FALSE(UpdateSignature::verify(v.message + 'x', v.signature, v.publicKey));
        EXPECT_FALSE(UpdateSignature::verify(v.message, v.signature.left(63), v.publicKey));
    }
}

TEST(UpdateSignature, AFileSignedByTheOpensslToolVerifiesUntilOneByteFlips)
{
    QTemporaryDir folder;
    const QString key = folder.filePath(QStringLiteral("key.pem"));
    ASSERT_EQ(runTool(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                                  QStringLiteral("ed25519"), QStringLiteral("-out"), key})
                  .exitCode,
              0);
    const ToolRun publicDer = runTool(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), key,
                                                                  QStringLiteral("-pubout"), QStringLiteral("-outform"),
                                                                  QStringLiteral("DER")});
    ASSERT_EQ(publicDer.exitCode, 0);
    // The SubjectPublicKeyInfo ends with the 32 raw key bytes.
    const QString keyText = QString::fromLatin1(publicDer.output.right(32).toBase64());
    const std::optional<QByteArray> publicKey = UpdateSignature::publicKeyFromBase64(keyText);
    ASSERT_TRUE(publicKey);

    QByteArray content(300'000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((i * 7919) >> 3);
    const QString path = folder.filePath(QStringLiteral("update.AppImage"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    const QString signaturePath = folder.filePath(QStringLiteral("update.sig"));
    ASSERT_EQ(runTool(QStringLiteral("openssl"),
                      {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-inkey"), key,
                       QStringLiteral("-rawin"), QStringLiteral("-in"), path, QStringLiteral("-out"), signaturePath})
                  .exitCode,
              0);
    QFile signatureFile(signaturePath);
    ASSERT_TRUE(signatureFile.open(QIODevice::ReadOnly));
    const auto signature = UpdateSignature::signatureFromBase64(QString::fromLatin1(signatureFile.readAll().toBase64()));
    ASSERT_TRUE(signature);
    EXPECT_TRUE(UpdateSignature::verifyFile(path, *signature, *publicKey));

    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(123'456);
    file.write(QByteArray(1, char(content.at(123'456) ^ 0x20)));
    file.close();
    EXPECT_FALSE(UpdateSignature::verifyFile(path, *signature, *publicKey));
    EXPECT_FALSE(UpdateSignature::verifyFile(folder.filePath(QStringLiteral("missing")), *signature, *publicKey));
}

TEST(UpdateSignature, OnlyA44CharacterBase64TextOf32BytesIsAKey)
{
    const QString valid = QString::fromLatin1(QByteArray(32, '\x5a').toBase64());
    ASSERT_EQ(valid.size(), 44);
    EXPECT_TRUE(UpdateSignature::publicKeyFromBase64(valid));
    EXPECT_TRUE(UpdateSignature::publicKeyFromBase64(u' ' + valid + u'\n'));
    const QString invalid[] = {
        QString(),
        valid.left(43),
        valid + QStringLiteral("AAAA"),
        QString(44, u'*'),
        // 44 characters that hold only 31 bytes.
        QString::fromLatin1(QByteArray(31, '\x5a').toBase64()).leftJustified(44, u'='),
        QString::fromLatin1(QByteArray(33, '\x5a').toBase64()).left(44),
        // URL-safe letters are not the key's alphabet.
        QString(valid).replace(0, 2, QStringLiteral("-_")),
    };
    for (const QString &text : invalid)
        EXPECT_FALSE(UpdateSignature::publicKeyFromBase64(text)) << text.toStdString();
}

} // namespace
