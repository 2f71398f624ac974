#!/usr/bin/env python3
"""Writes the starting seeds of every fuzz target into corpus/<target>/ (run once; the seeds are kept in the repo).

Seeds are small, valid examples of what each reader meets in the field, so the fuzzer starts from the real
formats; regression inputs for faults found go into the same folders under names starting with "regression-".
"""
import base64, hashlib, hmac, json, os, plistlib, subprocess, sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives import padding, serialization
from cryptography.hazmat.primitives.asymmetric import padding as rsa_padding

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)


def write(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def j(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


# Server answers: every shape of "code" and "result" the request layer must read.
user = {"uid": "100001", "username": "guest100001", "token": "t0k3n", "email": "", "mobile": "", "facebook": "",
        "google": "", "apple": "", "popup": {"type": 1, "url": "http://127.0.0.1:8600/pop"}, "is_new": 1}
config = {"domain": "http://127.0.0.1:8600", "csturl": "http://127.0.0.1:8600/cs", "facebook": {"appid": "1"},
          "share": {"type": "img", "img": "http://127.0.0.1:8600/a.png"}, "adjust": {"login_visitor-ad": "abc123"},
          "mtn": 0, "report_pay_times": [1, 2], "report_pay_purchase": 1}
answers = {
    "user": {"code": 200, "msg": "success", "result": user},
    "activation": {"code": 200, "msg": "success", "result": config},
    "countries": {"code": 200, "msg": "", "result": [{"en": "Korea", "code": "+82"}]},
    "code-text": {"code": "200", "msg": "ok", "result": {}},
    "code-real": {"code": 200.0, "msg": 5, "result": None},
    "code-missing": {"msg": "no code", "result": "text"},
    "code-huge": {"code": 99999999999999999999, "result": {"n": -9223372036854775808, "u": 18446744073709551615}},
    "refusal": {"code": 412, "msg": "验证码错误", "result": {}},
    "no-result": {"code": 200, "msg": "success"},
    "nested": {"code": 200, "result": {"a": [{"b": {"c": [1, 2.5, True, None, "d"]}}]}},
}
for name, answer in answers.items():
    write("server-answer", name + ".json", j(answer))
write("server-answer", "array.json", "[1,2,3]")
write("server-answer", "html.txt", "<html><body><h1>503 Service Unavailable</h1></body></html>")
write("server-answer", "empty.txt", "")

# Keyed archives, as the keychain stores records.
def archive(top):
    return plistlib.dumps({"$archiver": "CorvaneKeyedArchive", "$version": 1, "$top": top}, fmt=plistlib.FMT_BINARY,
                          sort_keys=False)

def encode(value):
    if isinstance(value, dict):
        return {"$class": "NSDictionary", "NS.keys": list(value.keys()), "NS.objects": [encode(v) for v in value.values()]}
    if isinstance(value, list):
        return {"$class": "NSArray", "NS.objects": [encode(v) for v in value]}
    if value is None:
        return {"$class": "NSNull"}
    return value

write("keyed-archive", "user.bplist", archive(encode(user)))
write("keyed-archive", "config.bplist", archive(encode(config)))
write("keyed-archive", "countries.bplist", archive(encode([{"en": "Korea", "code": "+82"}])))
write("keyed-archive", "null.bplist", archive(encode(None)))
write("keyed-archive", "model.bplist", archive({"$class": "UserModel", "fields": encode(
    {"userID": "a@b.co", "email": "a@b.co", "firstName": None, "lastName": None, "name": "A", "idToken": None})}))
write("keyed-archive", "unknown-class.bplist", archive({"$class": "Mystery", "fields": encode({})}))

# Property lists: an Info.plist and a defaults file, XML and binary.
info = {"CFBundleIdentifier": "com.corvane.demo", "CFBundleShortVersionString": "1.0.0", "Game_ID": "1001",
        "CorvaneSettings": {"AddressKey": "k", "PublicKey": "MIGf"}, "NSAppTransportSecurity":
        {"NSAllowsArbitraryLoads": True}, "LSApplicationQueriesSchemes": ["fb", "fbapi"], "Version": 3,
        "Ratio": 1.5, "Blob": b"\x00\x01\x02"}
defaults = {"IDFA": "00000000-0000-0000-0000-000000000000", "isSDKInit": True, "ZQIDFA": "ABCD", "count": 7}
write("property-list", "info.xml", plistlib.dumps(info, fmt=plistlib.FMT_XML))
write("property-list", "info.bplist", plistlib.dumps(info, fmt=plistlib.FMT_BINARY))
write("property-list", "defaults.xml", plistlib.dumps(defaults, fmt=plistlib.FMT_XML))
write("user-defaults", "defaults.xml", plistlib.dumps(defaults, fmt=plistlib.FMT_XML))
write("user-defaults", "defaults.bplist", plistlib.dumps(defaults, fmt=plistlib.FMT_BINARY))
write("user-defaults", "array.xml", plistlib.dumps([1, "two"], fmt=plistlib.FMT_XML))
write("user-defaults", "empty.txt", "")

# .awb containers: one whole file packed with the default password, and the signed form (the harness adds the HMAC).
def awb(plain, password=b"407", version=3):
    key_salt, hmac_salt, iv = os.urandom(8), os.urandom(8), os.urandom(16)
    key = hashlib.pbkdf2_hmac("sha1", password, key_salt, 10000, 32)
    hmac_key = hashlib.pbkdf2_hmac("sha1", password, hmac_salt, 10000, 32)
    padder = padding.PKCS7(128).padder()
    padded = padder.update(plain) + padder.finalize()
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    body = bytes([version, 1]) + key_salt + hmac_salt + iv + enc.update(padded) + enc.finalize()
    return body + hmac.new(hmac_key, body, hashlib.sha256).digest()

table = b'{"en": {"\xe7\xa1\xae\xe5\xae\x9a": "Confirm"}}'
write("awb-container", "whole-v3.bin", b"\x00" + awb(table))
write("awb-container", "whole-v2.bin", b"\x00" + awb(b"\x89PNG\r\n\x1a\n", version=2))
write("awb-container", "signed-v3.bin", b"\x01" + awb(table)[:-32])
write("awb-container", "signed-empty.bin", b"\x01" + awb(b"")[:-32])
write("awb-container", "truncated.bin", b"\x00" + awb(table)[:40])

# Public keys: the setting's forms (whole PEM, body only, one line) and the DER walk.
pem = open(os.path.join(root, "dev-keys", "sandbox-rsa1024-public.pem"), "rb").read()
public = serialization.load_pem_public_key(pem)
der = public.public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
body = b"".join(line for line in pem.splitlines() if not line.startswith(b"-----"))
write("public-key", "pem.txt", b"\x01" + pem)
write("public-key", "body.txt", b"\x01" + body)
write("public-key", "body-spaced.txt", b"\x01" + b" \r\n".join(body[i:i + 16] for i in range(0, len(body), 16)))
write("public-key", "spki.der", b"\x00" + der)
write("public-key", "spki-long-form.der", b"\x00" + der[:1] + b"\x82\x00" + der[2:3] + der[3:])

# The language table and the country list, as Documents copies.
write("language-table", "language.json", b"\x00" + open(os.path.join(root, "resources/text/LuLanguage.json"), "rb").read())
write("language-table", "countries.json", b"\x01" + open(os.path.join(root, "resources/text/country-code.json"), "rb").read())
write("language-table", "language-small.json", b"\x00" + j({"en": {"确定": "OK"}, "ko": {"确定": 1}}).encode())
write("language-table", "countries-odd.json", b"\x01" + j({"data": [{"en": 1, "code": None}, "x"]}).encode())

# The sandbox server's request bodies and parameter texts.
texts = [
    "type=login&uid=100001&username=guest100001&gameid=1001&lang=en&sdkver=3.0&devid=ABC&",
    "type=email&username=a@b.co&verify=123456&extension={\"email\":\"a@b.co\"}&",
    "chkbind=1&type=mobile&extension={\"mobile\":\"82 10-1234\"}&carrier=AT&T&",
    "productid=gold.100&money=4.99&out_trade_no=X1&transactionId=1000&",
    "a=%41%2&b==&=c&&d",
]
for i, text in enumerate(texts):
    write("sandbox-envelope", "text-%d.txt" % i, b"\x01" + text.encode())
    cipher = b"".join(public.encrypt(text.encode()[k:k + 117], rsa_padding.PKCS1v15())
                      for k in range(0, len(text.encode()), 117))
    b64 = base64.b64encode(cipher)
    write("sandbox-envelope", "body-%d.txt" % i, b"\x00envkeydata=" + b64)
    if i == 0:
        write("sandbox-envelope", "body-escaped.txt", b"\x00envkeydata=" + b64.replace(b"+", b"%2B").replace(b"/", b"%2F"))
        write("sandbox-envelope", "body-spaces.txt", b"\x00x=1&envkeydata=" + b64.replace(b"+", b" "))

# The country list the server sends: the bundle's list as an answer, Korea twice, malformed entries, other shapes.
countries = json.load(open(os.path.join(root, "resources/text/country-code.json"), encoding="utf-8"))["data"]
country_answers = {
    "countries": {"code": 200, "msg": "", "result": countries},
    "korea-twice": {"code": 200, "msg": "", "result": [{"en": "Japan", "code": "+81"}, {"en": "Korea", "code": "+82"},
                                                       {"en": "Korea (again)", "code": "+82"}]},
    "malformed-entries": {"code": 200, "result": [1, "x", None, [], {"en": 1, "code": "+1"}, {"en": "A"},
                                                  {"code": "+7"}, {"en": "N", "code": None}, {"en": "Ok", "code": "+44"}]},
    "not-a-list": {"code": 200, "result": {"en": "Korea", "code": "+82"}},
    "empty-list": {"code": 200, "result": []},
    "code-text": {"code": "200", "result": [{"en": "Korea", "code": "+82"}]},
    "refused": {"code": 500, "msg": "busy", "result": [{"en": "Korea", "code": "+82"}]},
}
for name, answer in country_answers.items():
    write("country-list", name + ".json", j(answer))

# Purchases. The first byte picks the reader: 0 the per-transaction receipt text, 1 the store's queue file, 2 the
# verification answer, 3 a purchase record file, 4 an app receipt payload the harness signs, 5 the receipt data
# as sent.
def receipt_text(environment):
    info = base64.b64encode(j({"transaction-id": "1000000001", "product-id": "gem.100", "quantity": "1"}).encode())
    text = '{\n\t"signature" = "c2ln";\n\t"purchase-info" = "' + info.decode() + '";\n'
    if environment:
        text += '\t"environment" = "Sandbox";\n'
    return text + '\t"pod" = "100";\n\t"signing-status" = "0";\n}'

write("store-receipt", "receipt-text-sandbox.txt", b"\x00" + receipt_text(True).encode())
write("store-receipt", "receipt-text-production.txt", b"\x00" + receipt_text(False).encode())
write("store-receipt", "receipt-text-crlf.txt", b"\x00" + receipt_text(True).replace("\n", "\r\n").encode())
queue = {"next": 3, "transactions": [
    {"id": "1000000001", "state": "purchased", "product": "gem.100", "quantity": 1, "username": "uuid-1",
     "date": 1765000000.5, "receipt": receipt_text(True)},
    {"id": "../x", "state": "failed", "product": "gem.500", "quantity": "2", "username": 7,
     "error": {"code": 2, "message": "Cannot connect"}, "pendingOutcome": "cancelled"}],
    "purchases": [{"transaction_id": "1000000001", "product_id": "gem.100", "quantity": 1}]}
write("store-receipt", "queue.json", b"\x01" + j(queue).encode())
write("store-receipt", "queue-odd.json", b"\x01" + j({"next": "x", "transactions": [None, 1, {"id": 5}]}).encode())
verdicts = {
    "credited": {"code": 200, "msg": "success", "result": {"out_trade_no": "X1", "money": 99}},
    "refused": {"code": 409, "msg": "already credited", "result": {}},
    "session": {"code": 412, "msg": "token expired"},
    "status": {"status": 0, "receipt": {"in_app": []}},
}
for name, verdict in verdicts.items():
    write("store-receipt", "verdict-%s.json" % name, b"\x02" + j(verdict).encode())
write("store-receipt", "verdict-array.json", b"\x02[200]")
record = {"transaction_id": "1000000001", "order_tag": "uuid-1", "params": {
    "productid": "gem.100", "money": "99", "out_trade_no": "X1", "uid": "100001", "receipt_data": "eyJhIjoxfQ==",
    "environment": "sandbox", "transactionId": "1000000001"}}
pending = {"receipt_data": "eyJhIjoxfQ==", "out_trade_no": "N1", "environment": "itunes",
           "transaction_id": "1000000002", "productid": "gem.100", "money": "4.99"}
write("store-receipt", "record.plist", b"\x03" + plistlib.dumps(record, fmt=plistlib.FMT_XML))
write("store-receipt", "record-pending-receipt.plist", b"\x03" + plistlib.dumps(pending, fmt=plistlib.FMT_XML))
write("store-receipt", "record-binary.plist", b"\x03" + plistlib.dumps(record, fmt=plistlib.FMT_BINARY))
payload = {"bundle_id": "com.corvane.demo", "environment": "Sandbox", "in_app": [
    {"transaction_id": "1000000001", "product_id": "gem.100", "quantity": 1, "purchase_date_ms": 1765000000500,
     "application_username": "uuid-1"},
    {"transaction_id": 1000000002, "product_id": None, "quantity": "1"}, "x"]}
write("store-receipt", "payload.json", b"\x04" + j(payload).encode())
write("store-receipt", "payload-no-purchases.json", b"\x04" + j({"bundle_id": "com.corvane.demo"}).encode())
store_key = serialization.load_pem_private_key(
    open(os.path.join(root, "dev-keys", "store-rsa2048-private.pem"), "rb").read(), password=None)
from cryptography.hazmat.primitives import hashes
payload_b64 = base64.b64encode(j(payload).encode())
signature = store_key.sign(payload_b64, rsa_padding.PKCS1v15(), hashes.SHA256())
document = j({"algorithm": "RSA-SHA256", "payload": payload_b64.decode(), "signature": base64.b64encode(signature).decode()})
write("store-receipt", "receipt-data.txt", b"\x05" + base64.b64encode(document.encode()))
write("store-receipt", "receipt-data-unsigned.txt", b"\x05" + base64.b64encode(j({"algorithm": "RSA-SHA256", "payload": "e30="}).encode()))
