-- Values the text protocol and the stock dump tool would not keep: FLOAT
-- bits, the history rows of system-versioned tables; and the objects around
-- them: sequences with their state, partitions, foreign keys in a cycle and
-- into another database, a key of zero beside AUTO_INCREMENT, a view WITH
-- CHECK OPTION over another view (which the stock dump tool's stand-in
-- tables cannot create).
CREATE DATABASE {other};
CREATE TABLE {other}.ana (id INT PRIMARY KEY, ad VARCHAR(10));
INSERT INTO {other}.ana VALUES (1, 'bir'), (2, 'iki');

CREATE DATABASE {db} CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE {db};

CREATE TABLE olcum (id INT PRIMARY KEY, f FLOAT, fu FLOAT UNSIGNED, f52 FLOAT(5,2), d DOUBLE);
INSERT INTO olcum VALUES
  (1, 1.2345678, 3.4028234e38, 123.45, 0.1e0 + 0.2e0),
  (2, -1.17549435e-38, 16777217, -0.01, 1e0 / 3e0),
  (3, 0.1, 0, 999.99, -0.0),
  (4, NULL, NULL, NULL, NULL);

CREATE TABLE fiyat (id INT PRIMARY KEY, tutar DECIMAL(10,2), gizli INT INVISIBLE DEFAULT 1) WITH SYSTEM VERSIONING;
INSERT INTO fiyat (id, tutar, gizli) VALUES (1, 10.00, 5), (2, 20.00, 6), (3, 30.00, 7);
UPDATE fiyat SET tutar = tutar * 2 WHERE id = 1;
UPDATE fiyat SET tutar = tutar + 1 WHERE id = 1;
DELETE FROM fiyat WHERE id = 3;

CREATE TABLE kur (
  id INT PRIMARY KEY, oran DOUBLE,
  basla TIMESTAMP(6) GENERATED ALWAYS AS ROW START INVISIBLE,
  bitir TIMESTAMP(6) GENERATED ALWAYS AS ROW END INVISIBLE,
  PERIOD FOR SYSTEM_TIME (basla, bitir)
) WITH SYSTEM VERSIONING;
INSERT INTO kur (id, oran) VALUES (1, 32.5), (2, 35.25);
UPDATE kur SET oran = 33.125 WHERE id = 1;

CREATE SEQUENCE fatura_no START WITH 1000 INCREMENT BY 5 MINVALUE 1000 MAXVALUE 1020 CYCLE CACHE 2;
SELECT NEXTVAL(fatura_no), NEXTVAL(fatura_no), NEXTVAL(fatura_no), NEXTVAL(fatura_no), NEXTVAL(fatura_no), NEXTVAL(fatura_no), NEXTVAL(fatura_no);
CREATE SEQUENCE bos_sira;

CREATE TABLE satis (id INT NOT NULL, yil INT NOT NULL, tutar INT, PRIMARY KEY (id, yil))
  PARTITION BY RANGE (yil) (PARTITION p2023 VALUES LESS THAN (2024), PARTITION p2024 VALUES LESS THAN (2025), PARTITION pmax VALUES LESS THAN MAXVALUE);
INSERT INTO satis VALUES (1, 2023, 5), (2, 2024, 6), (3, 2030, 7);

CREATE TABLE dugum_a (id INT PRIMARY KEY, b_id INT, ana_id INT, KEY (b_id),
  FOREIGN KEY (ana_id) REFERENCES {other}.ana (id));
CREATE TABLE dugum_b (id INT PRIMARY KEY, a_id INT, KEY (a_id), FOREIGN KEY (a_id) REFERENCES dugum_a (id) ON DELETE CASCADE);
ALTER TABLE dugum_a ADD CONSTRAINT a_to_b FOREIGN KEY (b_id) REFERENCES dugum_b (id);
SET foreign_key_checks = 0;
INSERT INTO dugum_a VALUES (1, 1, 1), (2, 2, 2);
INSERT INTO dugum_b VALUES (1, 2), (2, 1);
SET foreign_key_checks = 1;

CREATE TABLE sayac (id INT AUTO_INCREMENT PRIMARY KEY, ad VARCHAR(5)) AUTO_INCREMENT = 50;
SET sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO');
INSERT INTO sayac VALUES (0, 'sıfır'), (7, 'yedi');
SET sql_mode = DEFAULT;

CREATE VIEW diger AS SELECT a.id, o.ad FROM dugum_a a JOIN {other}.ana o ON o.id = a.ana_id;

CREATE VIEW z_pozitif AS SELECT id, tutar FROM fiyat WHERE tutar > 0;
CREATE VIEW a_buyuk AS SELECT id, tutar FROM z_pozitif WHERE tutar > 15 WITH CASCADED CHECK OPTION;
